// Step 1 of the clean-up, and the machine's own clean-up host.
#include <fmt/format.h>

#include "base/deploy_log.h"
#include "commands/host_integration/cleanup_steps.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/install_config.h"
#include "commands/tidewick_sdk/ports.h"
#include "platform/host/process_info.h"

namespace tw::commands::host_integration {

namespace {

// Node.js processes that run from an install folder carry this in their path.
constexpr std::string_view kInstallMarker = sdk::kDefaultInstallDirName;

class SystemCleanupHost final : public CleanupHost {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::uint16_t gateway_port() override { return sdk::get_gateway_port(); }
  std::optional<std::uint32_t> find_listening_pid(std::uint16_t port) override {
    return sdk::find_listening_pid(port);
  }
  bool kill_process(std::uint32_t pid) override { return host::kill_process(pid); }
  std::uint32_t kill_node_processes_matching(std::string_view marker) override {
    return sdk::kill_node_processes_matching(marker);
  }
  host::TaskScheduler& scheduler() override { return *scheduler_; }
  Result<host::RegistryStore> user_registry() override {
    return host::RegistryStore::open(host::Hive::CurrentUser);
  }

 private:
  std::unique_ptr<host::TaskScheduler> scheduler_ = host::user_task_scheduler();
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
  if (auto pid = host.find_listening_pid(port); pid && host.kill_process(*pid)) {
    kCleanupLog.info("[cleanup] 已终止端口 {} 上的进程 PID={}", port, *pid);
    emit_deploy_log_i18n(events, fmt::format("  ✗ 已终止 Gateway 进程 (端口 {})", port),
                         "cleanup.gateway_killed", port_param);
    gateway = 1;
  }

  const std::uint32_t nodes = host.kill_node_processes_matching(kInstallMarker);
  if (nodes > 0)
    emit_deploy_log_i18n(events, fmt::format("  ✗ 已终止 {} 个 Tidewick node 进程", nodes),
                         "cleanup.node_killed", json::Value{{"count", nodes}});

  const std::uint32_t count = gateway + nodes;
  if (count == 0)
    emit_deploy_log_i18n(events, "  ✓ 未发现运行中的 Tidewick 进程", "cleanup.no_process");
  return count;
}

}  // namespace tw::commands::host_integration
