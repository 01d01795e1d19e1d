/*
 * Starts child processes and turns each outcome into a result plus log lines. The plain and the
 * tail run share one judging step. The streaming run judges for itself, because its stdout lines
 * go to the front end while the child still works, and the sub-command run adds a time limit and
 * hands back the output even on failure. Text shown from a child's output passes through a set of
 * secrets first, while the success text of the string-returning runs comes back unmasked.
 */
#include "commands/tidewick_sdk/runner.h"

#include <fmt/format.h>

#include "base/deploy_log.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/log_targets.h"

namespace tw::sdk {

namespace {

// Stands in for an empty stderr, so a run that fails silently still gives its caller an error text
// to show.
constexpr std::string_view kNoErrorOutput = "Command failed with no error output";

using Clock = std::chrono::steady_clock;

// The steady clock keeps the figure right when the system time is changed during a run. One
// decimal is kept: 2.34 seconds reads "2.3".
std::string seconds_since(Clock::time_point start) {
  std::chrono::duration<double> d = Clock::now() - start;
  return fmt::format("{:.1f}", d.count());
}

// The output trimmed, then its escape sequences removed: blanks that an
// escape sequence held inside stay.
std::string trimmed_cleaned(std::string_view s) {
  return strip_ansi(text::trim(s));
}

// What a run's shown output must not carry: the credentials among its
// arguments, the caller's secrets and the Gateway token of the configuration.
MaskSet shown_secrets(const std::vector<std::string>& args, const MaskSet& extra = {}) {
  MaskSet secrets = credentials_in(args);
  secrets.add(extra);
  secrets.add(platform_secrets());
  return secrets;
}

// Splits a byte stream into lines as it arrives: a line ends at a line feed,
// which goes with a carriage return right before it.
class LineSplitter {
 public:
  template <typename F>
  void feed(std::string_view bytes, const F& on_line) {
    // Chunks may end anywhere, so a line is built up across calls. "ab\r" followed by "\ncd"
    // reports "ab" on the second call and holds "cd" back until a line feed or `finish` comes.
    for (char c : bytes) {
      if (c != '\n') {
        pending_ += c;
        continue;
      }
      // Looks at the collected text and not at the chunk, so a carriage return that came with the
      // previous chunk is still found. One is dropped at most: "a\r\r\n" gives "a\r".
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      on_line(pending_);
      pending_.clear();
    }
  }
  template <typename F>
  void finish(const F& on_line) {
    // Reports a last line that had no line feed. Nothing pending means the stream was empty or
    // ended with a line feed, and then no extra empty line is made up.
    if (!pending_.empty()) on_line(pending_);
    pending_.clear();
  }

 private:
  // The bytes since the last line feed. The callback gets a reference to this buffer, which is
  // cleared right afterwards, so it must copy what it wants to keep.
  std::string pending_;
};

void log_output(const log::Target& target, log::Level level, std::string_view label,
                std::string_view text, const MaskSet& secrets) {
  if (text::trim(text).empty()) return;
  // Masked before the cut, so that the cut never leaves part of a secret.
  std::string shown = strip_ansi(text::trim(text::cut_for_log(secrets.apply(text))));
  if (log::enabled(level, target.name()))
    log::write(level, target.name(), std::string(label) + "\n" + shown);
}

}  // namespace

Result<CapturedOutput> run_cli_capture(std::string_view program,
                                       const std::vector<std::string>& args) {
  // No deadline is passed, so a child that never ends holds the calling thread for good.
  auto captured = spawn_hidden_capture(prepare_command(program, args));
  if (!captured) return err("Failed to execute " + std::string(program) + ": " + captured.error());
  return captured;
}

namespace {

// `run_cmd`'s outcome and log lines for a finished run.
Result<std::string> judged_run(const std::vector<std::string>& args, const std::string& line,
                               Clock::time_point start, Result<CapturedOutput> run) {
  // No outcome at all means the program could not be run; a program that ran and failed is handled
  // further down, with its exit code and stderr.
  if (!run) {
    kRunnerLog.error("[runner] 执行 tidewick 失败: {}", run.error());
    return err(run.error());
  }
  const MaskSet secrets = shown_secrets(args);
  if (run->success) {
    // Stderr text of a successful run is logged as a warning but does not turn the run into a
    // failure.
    log_output(kRunnerLog, log::Level::Info, "[runner] stdout:", run->stdout_text, secrets);
    log_output(kRunnerLog, log::Level::Warn, "[runner] stderr:", run->stderr_text, secrets);
    kRunnerLog.info("[runner] 命令执行成功: cmd={}, 耗时={}s, stdout_len={}, stderr_len={}", line,
                    seconds_since(start), run->stdout_text.size(), run->stderr_text.size());
    // The move is spelled out because a member of `run` would otherwise be copied, which matters
    // for large outputs.
    return std::move(run->stdout_text);
  }
  // Escape sequences go before the mask is applied, so a secret with a colour change in its middle
  // is whole again when it is searched for.
  std::string error = secrets.apply(trimmed_cleaned(run->stderr_text));
  kRunnerLog.error("[runner] 命令执行失败: cmd={}, exit_code={}, 耗时={}s, stderr={}", line,
                   exit_code_text(run->exit_code), seconds_since(start),
                   error.empty() ? std::string("<empty>") : error);
  return err(error.empty() ? std::string(kNoErrorOutput) : error);
}

}  // namespace

Result<std::string> run_cmd(const std::vector<std::string>& args) {
  std::string line = format_command_line(kPlatformProgram, args);
  kRunnerLog.info("[runner] run_cmd: {}", line);
  auto start = Clock::now();
  return judged_run(args, line, start, run_cli_capture(kPlatformProgram, args));
}

Result<std::string> run_cmd_tail(const std::vector<std::string>& args, TailLimit limit) {
  std::string line = format_command_line(kPlatformProgram, args);
  kRunnerLog.info("[runner] run_cmd: {}", line);
  auto start = Clock::now();
  auto run = spawn_hidden_capture_tail(prepare_command(kPlatformProgram, args), limit);
  // This path does not go through `run_cli_capture`, so the same error wording is built here and
  // both kinds of run report a failed start alike.
  if (!run) run = err("Failed to execute " + std::string(kPlatformProgram) + ": " + run.error());
  return judged_run(args, line, start, std::move(run));
}

Result<std::string> run_cmd_with_logs(EventSink& events, const std::vector<std::string>& args,
                                      const MaskSet& masked) {
  std::string line = format_command_line(kPlatformProgram, args, masked);
  kRunnerLog.info("[runner] run_cmd_with_logs: {}", line);
  auto start = Clock::now();
  auto child = spawn_hidden_piped(prepare_command(kPlatformProgram, args));
  if (!child) {
    kRunnerLog.error("[runner] 启动 tidewick 子进程失败: {}", child.error());
    return err("Failed to spawn tidewick: " + child.error());
  }
  kRunnerLog.debug("[runner] 子进程已启动, pid={}", child->pid());
  // Must be ready before `communicate` starts, because the stdout callback masks lines while the
  // child is still running. `masked` is included here as well as in the logged command line.
  const MaskSet secrets = shown_secrets(args, masked);

  // Lines that are not valid UTF-8 are kept, decoded with replacement
  // characters, so that no output is lost from the result.
  std::string collected_out;
  LineSplitter out_lines;
  auto on_stdout_line = [&](const std::string& raw) {
    // Decoding waits for a whole line: a multi-byte character split between two reads would turn
    // into replacement characters if each chunk were decoded alone.
    std::string decoded = text::lossy_utf8(raw);
    std::string cleaned = strip_ansi(decoded);
    if (!text::trim(cleaned).empty()) emit_deploy_log(events, secrets.apply(cleaned));
    // The result keeps blank lines and escape sequences, which the front end does not get. Output
    // "a\r\n\nb" is returned as "a\n\nb\n" while only "a" and "b" are shown.
    collected_out += decoded;
    collected_out += '\n';
  };
  std::string raw_err;
  // Both streams are taken in during the same call, since a child that fills a pipe nobody reads
  // stops at its next write. Stderr is only gathered here and split into lines later.
  auto seen =
      child->communicate([&](std::string_view bytes) { out_lines.feed(bytes, on_stdout_line); },
                         [&](std::string_view bytes) { raw_err.append(bytes); });
  // Has to come before the stderr loop, or an unterminated last stdout line would show up after
  // the stderr lines.
  out_lines.finish(on_stdout_line);

  // The stderr lines follow all stdout lines.
  std::string collected_err;
  for (const auto& raw : text::split_lines(raw_err)) {
    std::string cleaned = secrets.apply(strip_ansi(text::lossy_utf8(raw)));
    // Blank stderr lines are left out of the collected text too, unlike blank stdout lines, so the
    // length logged on success counts cleaned text and not the bytes received.
    if (text::trim(cleaned).empty()) continue;
    emit_deploy_log(events, cleaned);
    collected_err += cleaned;
    collected_err += '\n';
  }

  std::optional<std::int32_t> code;
  // Stays empty when the status could not be read or carries no exit code.
  if (seen.status && seen.status->code) code = *seen.status->code;
  if (seen.wait_error) kRunnerLog.warn("[runner] 无法读取子进程退出状态: {}", *seen.wait_error);
  // An unknown status counts as a failure, even if all the output arrived.
  if (!(seen.status && seen.status->success())) {
    std::string error(text::trim(collected_err));
    kRunnerLog.error("[runner] 命令执行失败: cmd={}, exit_code={}, 耗时={}s, stderr={}", line,
                     exit_code_text(code), seconds_since(start),
                     error.empty() ? std::string("<empty>") : error);
    return err(error.empty() ? std::string(kNoErrorOutput) : error);
  }
  kRunnerLog.info("[runner] 命令执行成功: cmd={}, 耗时={}s, stdout_len={}, stderr_len={}", line,
                  seconds_since(start), collected_out.size(), collected_err.size());
  return collected_out;
}

std::optional<std::pair<std::string, bool>> run_subcmd_with_args(
    const std::vector<std::string>& args, std::chrono::seconds limit) {
  std::string line = format_command_line(kPlatformProgram, args);
  std::string list = format_argument_list(args);
  kGatewayLog.info("[gateway] run_subcmd_with_args: {} (超时={}s)", line, limit.count());
  auto start = Clock::now();
  // The limit is handed over as a point in time, counted from `start`, so the time spent on
  // starting the child is part of it.
  auto run = spawn_hidden_capture(prepare_command(kPlatformProgram, args), start + limit);
  if (!run) {
    kGatewayLog.error("[gateway] {} 启动失败: Failed to execute tidewick: {}", list, run.error());
    return std::nullopt;
  }
  // The -1 is for the log lines only; the caller gets just the success flag.
  std::int32_t code = run->exit_code.value_or(-1);
  const MaskSet secrets = shown_secrets(args);
  // Tested first so that a killed run is logged as a timeout and not as an ordinary failure. What
  // it wrote before that is still logged and returned below.
  if (run->timed_out) {
    kGatewayLog.warn("[gateway] {} 执行超时 ({}s)，已强制终止进程组", list, limit.count());
  } else if (run->success) {
    kGatewayLog.info("[gateway] {} 执行成功: 耗时={}s, exit_code={}", list, seconds_since(start),
                     code);
  } else {
    kGatewayLog.warn("[gateway] {} 执行失败: 耗时={}s, exit_code={}, stderr={}", list,
                     seconds_since(start), code, secrets.apply(trimmed_cleaned(run->stderr_text)));
  }
  if (!text::trim(run->stdout_text).empty())
    kGatewayLog.info("[gateway] {} stdout: {}", list,
                     secrets.apply(trimmed_cleaned(run->stdout_text)));
  if (!text::trim(run->stderr_text).empty())
    kGatewayLog.warn("[gateway] {} stderr: {}", list,
                     secrets.apply(trimmed_cleaned(run->stderr_text)));
  // The output is only ever shown (logged, streamed to the page).
  return std::make_pair(secrets.apply(run->stdout_text + "\n" + run->stderr_text), run->success);
}

Result<std::string> channel_logs(std::string_view channel, std::optional<std::uint32_t> lines) {
  std::vector<std::string> args = {"channels", "logs", "--channel", std::string(channel)};
  if (lines) {
    args.emplace_back("--lines");
    args.push_back(std::to_string(*lines));
  }
  // The tool is asked for `lines` lines; what it prints beyond them, or
  // beyond the byte bound, never reaches memory or the page.
  return run_cmd_tail(
      args, {lines ? std::optional<std::size_t>(*lines) : std::nullopt, kChannelLogBytes});
}

}  // namespace tw::sdk
