// Step 1 of the clean-up, and the machine's own clean-up host.
#include <fmt/format.h>

#include "base/deploy_log.h"
#include "commands/host_integration/cleanup_steps.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "platform/host/process_info.h"

namespace tw::commands::host_integration {

namespace {

// The clean-up host of the real machine. It holds the scheduler and the tools folder for its whole
// life, while the port, the port's holder and the registry store are asked for afresh at each
// call.
class SystemCleanupHost final : public CleanupHost {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::uint16_t gateway_port() override { return sdk::get_gateway_port(); }
  std::optional<sdk::PortHolder> port_holder(std::uint16_t port) override {
    return sdk::port_holder(port, tools_);
  }
  bool kill_process(const host::ProcessEntry& process) override {
    return host::kill_exact(process);
  }
  std::uint32_t end_own_processes(sdk::EndedSet& ended) override {
    // Without a tools folder no process can be told to be the platform's own, so none is ended and
    // the answer is 0.
    return tools_ ? sdk::end_own_processes(*tools_, ended) : 0;
  }
  std::optional<std::filesystem::path> own_tools() override { return tools_; }
  host::TaskScheduler& scheduler() override { return *scheduler_; }
  Result<host::RegistryStore> user_registry() override {
    return host::RegistryStore::open(host::Hive::CurrentUser);
  }

 private:
  std::unique_ptr<host::TaskScheduler> scheduler_ = host::user_task_scheduler();
  // Looked up once at construction, so that the port check, the ending of processes and
  // own_tools() go by the same folder.
  std::optional<std::filesystem::path> tools_ = sdk::own_tools_dir();
};

}  // namespace

std::unique_ptr<CleanupHost> system_cleanup_host() {
  return std::make_unique<SystemCleanupHost>();
}

std::uint32_t cleanup_stop_processes(EventSink& events, CleanupHost& host) {
  const std::uint16_t port = host.gateway_port();
  const json::Value port_param{{"port", port}};
  emit_deploy_log_i18n(events, fmt::format("正在停止 Gateway 进程 (端口 {})...", port),
                       "cleanup.gateway_stopping", port_param);

  std::uint32_t gateway = 0;
  sdk::EndedSet ended;
  if (auto holder = host.port_holder(port); holder && !holder->own) {
    // Another program's port: left alone, and not counted.
    kCleanupLog.warn("[cleanup] {}，不是 Gateway，不终止", sdk::foreign_port_text(port, *holder));
  } else if (holder && host.kill_process(holder->process)) {
    // Entered before end_own_processes runs, so that the port's holder is not counted again there:
    // a gateway and two further processes give 1 + 2 = 3.
    ended.insert(holder->process.pid);
    kCleanupLog.info("[cleanup] 已终止端口 {} 上的进程 PID={}", port, holder->process.pid);
    emit_deploy_log_i18n(events, fmt::format("  ✗ 已终止 Gateway 进程 (端口 {})", port),
                         "cleanup.gateway_killed", port_param);
    gateway = 1;
  }

  // Runs whatever came of the port: with no holder, a foreign one or a kill that failed, `ended`
  // is still empty and the platform's own processes are looked for all the same.
  const std::uint32_t nodes = host.end_own_processes(ended);
  if (nodes > 0)
    emit_deploy_log_i18n(events, fmt::format("  ✗ 已终止 {} 个 Tidewick node 进程", nodes),
                         "cleanup.node_killed", json::Value{{"count", nodes}});

  const std::uint32_t count = gateway + nodes;
  if (count == 0)
    emit_deploy_log_i18n(events, "  ✓ 未发现运行中的 Tidewick 进程", "cleanup.no_process");
  return count;
}

}  // namespace tw::commands::host_integration
