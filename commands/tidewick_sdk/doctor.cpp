/*
 * Runs the platform's doctor command as a child process and returns its raw output with the exit
 * code. The check and the repair share run_doctor and differ only in a DoctorRun record holding
 * their arguments and message texts. A run passes from spawning through reading both pipes to
 * judging the outcome, and each failure is logged and returned as an error text. Output reaches
 * the log only through log_output, which masks the platform's secrets first.
 */
#include "commands/tidewick_sdk/doctor.h"

#include <fmt/format.h>

#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "commands/tidewick_sdk/command_line.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/log_targets.h"

namespace tw::sdk {

namespace {

using Clock = std::chrono::steady_clock;

// The texts that tell the two runs apart.
struct DoctorRun {
  // Both records below fill these fields by position, and all fields but this one have the same
  // type. Changing the order here would still compile while moving texts to the wrong messages, so
  // both records must change with it.
  std::vector<std::string> args;
  std::string_view started;
  // This text and query_error go to the caller in front of the cause, while query_failure goes
  // only to the log.
  std::string_view start_error;
  std::string_view query_failure;
  std::string_view query_error;
  std::string_view timeout_line;   // followed by "(<N>s)，强制终止子进程 pid=<pid>"
  std::string_view timeout_error;  // "<prefix> (<N>s)，已终止。<suffix>"
  std::string_view timeout_suffix;
  std::string_view finished;
  std::string_view stdout_label;
  std::string_view stderr_label;
};

const DoctorRun kCheck{{"doctor", "--non-interactive"},
                       "[doctor] 子进程已启动, pid=",
                       "Failed to spawn tidewick doctor: ",
                       "[doctor] try_wait 失败: ",
                       "Failed to wait for tidewick doctor: ",
                       "[doctor] 执行超时 ",
                       "tidewick doctor 超时",
                       "可能是系统环境诊断命令阻塞。",
                       "[doctor] 执行完成: exit_code=",
                       "[doctor] stdout:",
                       "[doctor] stderr:"};

const DoctorRun kFix{{"doctor", "--fix", "--non-interactive"},
                     "[doctor] --fix 子进程已启动, pid=",
                     "Failed to spawn tidewick doctor --fix: ",
                     "[doctor] --fix try_wait 失败: ",
                     "Failed to wait for tidewick doctor --fix: ",
                     "[doctor] --fix 执行超时 ",
                     "tidewick doctor --fix 超时",
                     "",
                     "[doctor] --fix 执行完成: exit_code=",
                     "[doctor] --fix stdout:",
                     "[doctor] --fix stderr:"};

void log_output(log::Level level, std::string_view label, const std::string& bytes,
                const mask::SecretSet& secrets) {
  std::string decoded = text::lossy_utf8(bytes);
  // Output of nothing but white space is dropped, so that no label stands in the log without text.
  // The level is checked before the costlier masking.
  if (text::trim(decoded).empty() || !log::enabled(level, kDoctorLog.name())) return;
  // Masking comes before shortening: a cut through the middle of a secret would leave a piece that
  // no longer matches it.
  log::write(level, kDoctorLog.name(),
             std::string(label) + "\n" + text::cut_for_log(secrets.apply(decoded)));
}

Result<DoctorOutput> run_doctor(const DoctorRun& run, std::chrono::seconds limit) {
  std::string line = format_command_line(kPlatformProgram, run.args);
  // Taken before the child is spawned, so the time needed to start it counts towards the limit and
  // the reported duration.
  auto start = Clock::now();
  kDoctorLog.info("[doctor] 开始执行: {} (超时={}s)", line, limit.count());

  host::SpawnRequest request = build_command(kPlatformProgram, run.args);
  request.stdout_mode = host::Stdio::Pipe;
  request.stderr_mode = host::Stdio::Pipe;
  auto child = host::ChildProcess::spawn(request);
  if (!child) {
    kDoctorLog.error("[doctor] 启动子进程失败: {}", child.error());
    return err(std::string(run.start_error) + child.error());
  }
  kDoctorLog.info("{}{}", run.started, child->pid());

  // Both pipes are drained while the limit runs; the limit holds even when a
  // grandchild keeps the pipes open after the doctor itself has ended.
  DoctorOutput out;
  auto seen =
      child->communicate([&](std::string_view b) { out.stdout_bytes.append(b); },
                         [&](std::string_view b) { out.stderr_bytes.append(b); }, start + limit);
  // The outcomes are tested from worst to mildest. A status that cannot be read ends the run as an
  // error even when output was collected, since no exit code could be reported with it.
  if (seen.wait_error) {
    kDoctorLog.error("{}{}", run.query_failure, *seen.wait_error);
    return err(std::string(run.query_error) + *seen.wait_error);
  }
  if (seen.timed_out) {
    kDoctorLog.warn("{}({}s)，强制终止子进程 pid={}", run.timeout_line, limit.count(),
                    child->pid());
    // For the check with its default limit this reads "tidewick doctor 超时
    // (30s)，已终止。可能是系统环境诊断命令阻塞。"; the repair has an empty suffix and ends after "已终止。".
    return err(
        fmt::format("{} ({}s)，已终止。{}", run.timeout_error, limit.count(), run.timeout_suffix));
  }
  // Not an error: the doctor itself has ended, so its exit code and the output read so far are
  // still returned.
  if (seen.pipes_held_open)
    kDoctorLog.warn("[doctor] 子进程已结束，但输出管道在 {}s 后仍被占用，已终止其进程组 pid={}",
                    limit.count(), child->pid());

  std::chrono::duration<double> elapsed = Clock::now() - start;
  // A missing status and a status without a code both become -1, so the two cannot be told apart
  // by the caller.
  out.exit_code = seen.status && seen.status->code ? *seen.status->code : -1;
  kDoctorLog.info("{}{}, 耗时={:.1f}s, stdout_len={}, stderr_len={}", run.finished, out.exit_code,
                  elapsed.count(), out.stdout_bytes.size(), out.stderr_bytes.size());
  // Masking applies to the logged copies alone; the returned bytes stay as the tool wrote them,
  // and a caller that shows them must mask them itself.
  const mask::SecretSet secrets = platform_secrets();
  log_output(log::Level::Info, run.stdout_label, out.stdout_bytes, secrets);
  log_output(log::Level::Warn, run.stderr_label, out.stderr_bytes, secrets);
  return out;
}

}  // namespace

Result<DoctorOutput> doctor_check(std::chrono::seconds limit) {
  return run_doctor(kCheck, limit);
}

Result<DoctorOutput> doctor_fix(std::chrono::seconds limit) {
  return run_doctor(kFix, limit);
}

}  // namespace tw::sdk
