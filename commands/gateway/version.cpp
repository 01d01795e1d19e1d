/*
 * Runs the platform's program with "--version" against a deadline and turns the captured run into
 * a version text or one of two errors. A run that could not start, timed out or could not be
 * waited for gives the error with a cause; a finished run without usable output gives the fixed
 * text.
 */
#include "commands/gateway/version.h"

#include "base/text.h"
#include "commands/gateway/output.h"
#include "commands/tidewick_sdk/command_line.h"
#include "commands/tidewick_sdk/hidden_child.h"

namespace tw::commands::gateway {

namespace {

constexpr std::string_view kNotInstalled = "Not installed or version check failed";

std::string cleaned(std::string_view output) {
  return text::strip_ansi(text::trim(output));
}

std::string shown(const std::string& s) {
  return s.empty() ? std::string("<empty>") : s;
}

}  // namespace

Result<std::string> get_tidewick_version(std::chrono::seconds limit) {
  const std::vector<std::string> args = {"--version"};
  kCliLog.info("[cli] get_tidewick_version: {}",
               sdk::format_command_line(sdk::kPlatformProgram, args));
  const auto start = std::chrono::steady_clock::now();
  auto run =
      sdk::spawn_hidden_capture(sdk::build_command(sdk::kPlatformProgram, args), start + limit);
  std::string elapsed = seconds_since(start);
  // The order of the tests matters: `run` is looked into only once it is known to hold a capture,
  // and a timeout is reported ahead of a wait error.
  std::string failure;
  if (!run)
    failure = run.error();
  else if (run->timed_out)
    failure = "超时 (" + std::to_string(limit.count()) + "s)，已终止进程";
  else if (run->wait_error)
    failure = *run->wait_error;
  if (!failure.empty()) {
    kCliLog.error("[cli] get_tidewick_version 失败: 耗时={}s, err={}", elapsed, failure);
    return err("Failed to execute tidewick --version: " + failure);
  }

  std::string out = cleaned(run->stdout_text);
  std::string errs = cleaned(run->stderr_text);
  // A missing exit code becomes -1 and so counts as a failure below.
  std::int32_t code = run->exit_code.value_or(-1);
  kCliLog.info("[cli] get_tidewick_version: exit_code={}, 耗时={}s, stdout={}, stderr={}", code,
               elapsed, shown(out), shown(errs));
  // Standard error is only logged; a tool that writes its version there alone ends up in this
  // error.
  if (out.empty()) return err(std::string(kNotInstalled));
  bool error_banner =
      out.find("Error:") != std::string::npos || out.find("throw err") != std::string::npos;
  // Both signs are needed. "1.4.2" with exit code 1 is still returned as the version, and so is
  // text containing "Error:" with exit code 0.
  if (error_banner && code != 0) return err(std::string(kNotInstalled));
  return out;
}

}  // namespace tw::commands::gateway
