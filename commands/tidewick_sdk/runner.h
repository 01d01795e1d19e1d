#pragma once
// Runs the platform's command-line tool (or another program) as a child
// process and reports the outcome in the forms the commands need. Every run
// blocks the calling thread; call from a blocking task.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/events.h"
#include "base/result.h"
#include "commands/tidewick_sdk/command_line.h"
#include "commands/tidewick_sdk/hidden_child.h"

namespace tw::sdk {

inline constexpr std::chrono::seconds kSubcommandLimit{30};

// Runs to the end without judging the outcome and without a time limit.
// Error: "Failed to execute <program>: <start error>".
Result<CapturedOutput> run_cli_capture(std::string_view program,
                                       const std::vector<std::string>& args);

// Runs the platform's tool to the end. Exit code 0: stdout as received.
// Otherwise: stderr trimmed and cleaned of escape sequences, or
// "Command failed with no error output".
Result<std::string> run_cmd(const std::vector<std::string>& args);

// Like `run_cmd`, but the success text is only the end of stdout within
// `limit`, kept as it streams in.
Result<std::string> run_cmd_tail(const std::vector<std::string>& args, TailLimit limit);

// Like `run_cmd`, but each non-blank output line goes to the front end as a
// "deploy:log" line while the child runs (stdout lines as they come, then the
// stderr lines). Success: the stdout lines, each followed by a line feed.
// Failure: the stderr lines trimmed, or "Command failed with no error output";
// "Failed to spawn tidewick: <reason>" when it cannot start. Arguments equal
// to one in `masked` are shown as "***" in the log, like credentials.
Result<std::string> run_cmd_with_logs(EventSink& events, const std::vector<std::string>& args,
                                      const MaskSet& masked = {});

// A Gateway sub-command (e.g. "gateway", "stop"): nullopt when the child
// cannot start, else (stdout + "\n" + stderr, success). A run still going
// after `limit` is killed with its group and reported as not successful,
// with what it wrote so far.
std::optional<std::pair<std::string, bool>> run_subcmd_with_args(
    const std::vector<std::string>& args, std::chrono::seconds limit = kSubcommandLimit);

// The most of a channel's log text the program holds and hands to the page.
inline constexpr std::size_t kChannelLogBytes = 1024 * 1024;

// "channels logs --channel <name> [--lines <n>]" through `run_cmd_tail`: the
// text's last <n> lines (all it prints without a count), at most
// `kChannelLogBytes`, cut at a line start.
Result<std::string> channel_logs(std::string_view channel, std::optional<std::uint32_t> lines);

}  // namespace tw::sdk
