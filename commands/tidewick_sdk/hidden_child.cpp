/*
 * Starts child processes with both output streams piped and, for the capturing calls, gathers what
 * they print. The two capturing functions share one template and differ in how stdout is kept:
 * whole in a string, or only its end in an OutputTail. The template spawns the child, lets
 * communicate feed the collectors until it is done, and only then takes the text and decodes it.
 * The piped variant stops after the start and hands the child over.
 */
#include "commands/tidewick_sdk/hidden_child.h"

#include "base/log.h"
#include "base/text.h"
#include "commands/tidewick_sdk/log_targets.h"

namespace tw::sdk {

namespace {}  // namespace

namespace {

// Runs the child to its end, stdout into `keep_stdout`, and returns the
// outcome with stdout taken by `stdout_text`.
template <typename Keep, typename Take>
Result<CapturedOutput> capture(host::SpawnRequest request,
                               std::optional<host::Clock::time_point> deadline,
                               std::optional<host::Clock::duration> after_exit,
                               const Keep& keep_stdout, const Take& stdout_text) {
  // Whatever modes the caller put into the request are overwritten, because communicate reads from
  // these pipes.
  request.stdout_mode = host::Stdio::Pipe;
  request.stderr_mode = host::Stdio::Pipe;
  auto child = host::ChildProcess::spawn(request);
  if (!child) return err(child.error());
  kWinHiddenLog.debug("[win_hidden] 进程已启动, pid={}", child->pid());

  std::string errs;
  auto seen = child->communicate(
      keep_stdout, [&](std::string_view b) { errs.append(b); }, deadline, after_exit);
  // Logged but not returned as an error: the caller still gets the collected output, and must look
  // at wait_error or success, not merely at whether a result came back.
  if (seen.wait_error)
    kWinHiddenLog.warn("[win_hidden] 无法读取子进程退出状态, pid={}: {}", child->pid(),
                       *seen.wait_error);

  CapturedOutput r;
  // Decoding waits until all chunks are joined, since a character of several bytes may be split
  // between two reads.
  r.stdout_text = text::lossy_utf8(stdout_text());
  r.stderr_text = text::lossy_utf8(errs);
  r.timed_out = seen.timed_out;
  r.wait_error = seen.wait_error;
  // Without a code the field stays nullopt, so an unknown outcome is never mistaken for exit code
  // 0.
  if (seen.status && seen.status->code) r.exit_code = *seen.status->code;
  r.success = seen.status && seen.status->success();
  return r;
}

}  // namespace

Result<CapturedOutput> spawn_hidden_capture(host::SpawnRequest request,
                                            std::optional<host::Clock::time_point> deadline,
                                            std::optional<host::Clock::duration> after_exit) {
  std::string out;
  // The callbacks refer to the local buffer. That holds because capture finishes with the child
  // before it returns.
  return capture(
      std::move(request), deadline, after_exit, [&](std::string_view b) { out.append(b); },
      [&]() -> std::string& { return out; });
}

Result<CapturedOutput> spawn_hidden_capture_tail(host::SpawnRequest request, TailLimit limit) {
  OutputTail tail(limit);
  // With neither deadline nor grace period, this call blocks for as long as the child runs or its
  // pipes stay open.
  return capture(
      std::move(request), std::nullopt, std::nullopt, [&](std::string_view b) { tail.append(b); },
      [&] { return tail.take(); });
}

Result<host::ChildProcess> spawn_hidden_piped(host::SpawnRequest request) {
  request.stdout_mode = host::Stdio::Pipe;
  request.stderr_mode = host::Stdio::Pipe;
  auto child = host::ChildProcess::spawn(request);
  if (!child) return err(child.error());
  kWinHiddenLog.debug("[win_hidden] 进程已启动 (piped), pid={}", child->pid());
  return child;
}

std::string exit_code_text(const std::optional<std::int32_t>& code) {
  return code ? "Some(" + std::to_string(*code) + ")" : std::string("None");
}

}  // namespace tw::sdk
