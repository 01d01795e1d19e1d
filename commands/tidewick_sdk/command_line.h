#pragma once
// How a call of the platform's command-line tool becomes a process: the
// program and argument list (`build_command`), and the command line shown in
// logs and progress lines (`format_command_line`), where credentials appear
// as "***". The child always receives the real arguments, as an argv vector.
#include <string>
#include <string_view>
#include <vector>

#include "base/mask.h"
#include "base/text.h"
#include "platform/host/process.h"

namespace tw::sdk {

// The name under which callers ask for the platform's tool.
inline constexpr std::string_view kPlatformProgram = "tidewick";
// Always Node.js's first argument.
inline constexpr std::string_view kNodeQuietFlag = "--disable-warning=ExperimentalWarning";

// Removes terminal escape sequences (ESC "[" ... letter; a lone ESC).
using text::strip_ansi;

// Secrets to be shown as "***" wherever they occur, on top of the built-in rules.
using MaskSet = mask::SecretSet;

// "--…" options whose name holds token, secret, password or key (any case):
// the argument after them is a credential.
bool is_credential_option(std::string_view arg);

// The values of the credential options among `args` ("--token t", "--key=k").
MaskSet credentials_in(const std::vector<std::string>& args);

// The arguments as shown in logs: the value after a credential option and
// the value of a "--credential-option=value" argument become "***"; in every
// other argument the secrets of `extra` and the credentials inside URLs are
// masked.
std::vector<std::string> masked_arguments(const std::vector<std::string>& args,
                                          const MaskSet& extra = {});

// One argument by the quoting rules of the Windows command line: unchanged
// when non-empty and free of blank, tab, line feed, vertical tab and double
// quote; else between double quotes, inner quotes escaped and backslash runs
// doubled before a quote.
std::string quote_argument(std::string_view arg);

// The escaping both Windows quoting rules share: each double quote after a
// backslash, with the backslashes before it doubled; with `wrap`, the whole
// between double quotes and a trailing backslash run doubled before the
// closing one.
std::string escape_windows_argument(std::string_view arg, bool wrap);

// `"<node>" --disable-warning=ExperimentalWarning "<entry>" args…` for
// "tidewick" (or "node --disable-warning=ExperimentalWarning tidewick args…"
// without a deployment), the same with the script for "*.mjs"/"*.js", and
// `"<program>" args…` otherwise. Credentials are masked (see above).
std::string format_command_line(std::string_view program, const std::vector<std::string>& args,
                                const MaskSet& extra_masks = {});

// `["a", "b"]`, each argument quoted and escaped, credentials masked.
std::string format_argument_list(const std::vector<std::string>& args,
                                 const MaskSet& extra_masks = {});

// The process for a call: program and argv as above, this process's
// environment with PATH = `build_path_env()`, standard input /dev/null,
// standard output and error inherited until the caller sets them. Unstarted.
// Without a deployed entry script the "tidewick" form does not start (its
// `refusal` names the missing entry script).
// `log_masks` as for `format_command_line`.
host::SpawnRequest build_command(std::string_view program, const std::vector<std::string>& args,
                                 const MaskSet& log_masks = {});

// The same process without `build_command`'s log lines: the runs of the
// runner log their own start and outcome, once per run.
host::SpawnRequest prepare_command(std::string_view program, const std::vector<std::string>& args);

}  // namespace tw::sdk
