/*
 * Stops the Gateway in growing steps and judges the result mostly by whether its port still
 * accepts connections. An open port leads to ending its own holder and the strays, a pause and a
 * second test; only a port that is still open then brings in the CLI. The set of ended pids links
 * the kill on the port with the sweep for strays. A restart runs this stop and then the start with
 * the same options.
 */
#include "commands/gateway/stop.h"

#include <fmt/format.h>

#include <thread>

#include "base/deploy_log.h"
#include "base/json.h"
#include "base/text.h"
#include "commands/gateway/output.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/own_processes.h"
#include "commands/tidewick_sdk/runner.h"
#include "platform/host/loopback_connect.h"
#include "platform/host/process_info.h"

namespace tw::commands::gateway {

bool is_gateway_port_open(std::chrono::milliseconds limit) {
  return host::can_connect_to_loopback(sdk::get_gateway_port(), limit);
}

bool kill_process_on_port(std::uint16_t port, sdk::EndedSet* ended) {
  // The holder is looked up here and not taken from the caller, so the ownership check applies to
  // the very process about to be ended.
  const auto holder = sdk::port_holder(port, sdk::own_tools_dir());
  if (!holder) {
    kCliLog.info("[cli] kill_process_on_port: 未找到端口 {} 上的监听进程", port);
    return false;
  }
  const std::uint32_t pid = holder->process.pid;
  kCliLog.info("[cli] kill_process_on_port: 找到端口 {} 上的进程 PID={}", port, pid);
  if (!holder->own) {
    kCliLog.warn("[cli] kill_process_on_port: {}，不是 Gateway，不终止",
                 sdk::foreign_port_text(port, *holder));
    return false;
  }
  // The whole process record is passed on, not just its pid. When the kill does not succeed,
  // `ended` stays unchanged.
  if (!host::kill_exact(holder->process)) return false;
  if (ended) ended->insert(pid);
  kCliLog.info("[cli] kill_process_on_port: 已终止 PID={}", pid);
  return true;
}

Result<bool> stop_gateway(EventSink& app, const GatewayOptions& options) {
  emit_deploy_log_i18n(app, "正在停止 Tidewick Gateway...", "cli.gateway_stopping");
  const std::uint16_t port = sdk::get_gateway_port();

  // With a closed port this block is skipped, stray sweep included, and the test after it reports
  // the Gateway as stopped.
  if (is_gateway_port_open(options.port_probe_limit)) {
    const auto tools = sdk::own_tools_dir();
    if (auto holder = sdk::port_holder(port, tools); holder && !holder->own) {
      // Another program holds the port: the Gateway is not running, and
      // nothing of that program (nor anything else) is touched.
      kCliLog.warn("[cli] stop_gateway: {}，Gateway 未在运行",
                   sdk::foreign_port_text(port, *holder));
      emit_deploy_log_i18n(app, "Gateway 未在运行 ✅", "cli.gateway_not_running");
      return true;
    }
    emit_deploy_log_i18n(app, "正在终止 Gateway 进程...", "cli.gateway_terminating");
    sdk::EndedSet ended;
    (void)kill_process_on_port(port, &ended);
    // `ended` tells the sweep which process has been dealt with already. Without a tools folder
    // there is nothing to recognise own processes by, so no sweep runs and the count is 0.
    const std::uint32_t strays = tools ? sdk::end_own_processes(*tools, ended) : 0;
    if (strays > 0)
      kCliLog.info("[cli] stop_gateway: 额外终止了 {} 个 kzqtidewick node 子进程", strays);
    // A killed process may need a moment to give up its port; without this pause the next test
    // could still find it open and call the CLI for nothing.
    std::this_thread::sleep_for(options.stop_settle);
  }

  if (!is_gateway_port_open(options.port_probe_limit)) {
    emit_deploy_log_i18n(app, "Gateway 已停止 ✅", "cli.gateway_stopped");
    return true;
  }

  emit_deploy_log_i18n(app, "直接终止失败，尝试通过 CLI 停止...", "cli.gateway_stop_fallback_cli");
  auto run = sdk::run_subcmd_with_args({"gateway", "stop"});
  if (!run) return err("Failed to execute gateway stop");
  const auto& [text, success] = *run;
  for (const auto& line : text::split_lines(text)) {
    auto trimmed = text::trim(line);
    if (!trimmed.empty()) emit_output_line(app, trimmed);
  }
  // A successful CLI run is accepted without another port test. After a failed one the port has
  // the last word, as it may have closed in the meantime.
  if (success) {
    emit_deploy_log_i18n(app, "Gateway 已停止 ✅", "cli.gateway_stopped");
    return true;
  }
  if (!is_gateway_port_open(options.port_probe_limit)) {
    emit_deploy_log_i18n(app, "Gateway 未在运行 ✅", "cli.gateway_not_running");
    return true;
  }
  // Escape sequences go first and blanks second, so blanks that stood behind a sequence at either
  // end are removed too.
  std::string detail(text::trim(text::strip_ansi(text)));
  emit_deploy_log_i18n(app, "Gateway 停止失败: " + detail, "cli.gateway_stop_failed",
                       json::Value{{"error", detail}});
  return err("Gateway stop failed: " + detail);
}

Result<bool> restart_gateway(EventSink& app, const std::optional<std::string>& tidewick_bin,
                             const GatewayOptions& options) {
  // Taken before the stop, so the total covers stop, pause and start; it is printed whether or not
  // the start succeeds.
  const auto since = std::chrono::steady_clock::now();
  emit_deploy_log_i18n(app, "正在重启 Tidewick Gateway...", "cli.gateway_restarting");
  (void)stop_gateway(app, options);
  // If the old Gateway outlived the stop and still holds the port, the start recognises it as its
  // own and waits for it instead of launching another.
  std::this_thread::sleep_for(options.restart_pause);
  auto started = start_gateway(app, tidewick_bin, false, options);
  emit_output_line(app,
                   fmt::format("⏱️ [Gateway 重启] 总耗时: {}s", seconds_since(since)));
  return started;
}

}  // namespace tw::commands::gateway
