#include "commands/tidewick_sdk/hidden_child.h"

#include "base/log.h"
#include "base/text.h"

namespace tw::sdk {

namespace {
constexpr log::Target kLog{"tidewick_app_lib::commands::tidewick_sdk::runner::win_hidden"};
}  // namespace

Result<CapturedOutput> spawn_hidden_capture(host::SpawnRequest request,
                                            std::optional<host::Clock::time_point> deadline,
                                            std::optional<host::Clock::duration> after_exit) {
  request.stdout_mode = host::Stdio::Pipe;
  request.stderr_mode = host::Stdio::Pipe;
  auto child = host::ChildProcess::spawn(request);
  if (!child) return err(child.error());
  kLog.debug("[win_hidden] 进程已启动, pid={}", child->pid());

  std::string out, errs;
  auto seen = child->communicate([&](std::string_view b) { out.append(b); },
                                 [&](std::string_view b) { errs.append(b); }, deadline, after_exit);
  if (seen.wait_error)
    kLog.warn("[win_hidden] 无法读取子进程退出状态, pid={}: {}", child->pid(), *seen.wait_error);

  CapturedOutput r;
  r.stdout_text = text::lossy_utf8(out);
  r.stderr_text = text::lossy_utf8(errs);
  r.timed_out = seen.timed_out;
  r.wait_error = seen.wait_error;
  if (seen.status && seen.status->code) r.exit_code = *seen.status->code;
  r.success = seen.status && seen.status->success();
  return r;
}

Result<host::ChildProcess> spawn_hidden_piped(host::SpawnRequest request) {
  request.stdout_mode = host::Stdio::Pipe;
  request.stderr_mode = host::Stdio::Pipe;
  auto child = host::ChildProcess::spawn(request);
  if (!child) return err(child.error());
  kLog.debug("[win_hidden] 进程已启动 (piped), pid={}", child->pid());
  return child;
}

std::string exit_code_text(const std::optional<std::int32_t>& code) {
  return code ? "Some(" + std::to_string(*code) + ")" : std::string("None");
}

}  // namespace tw::sdk
