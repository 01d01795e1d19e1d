#pragma once
// The tiered platform upgrade, in place and without a rollback copy: Gateway
// stop, the Node.js runtime from a downloaded archive, the platform package by
// dependency snapshot and/or npm (with the switch and the fallbacks between
// them), the old-layout migration, the doctor's repair and the Gateway start.
// Only the npm step can be interrupted; a cancellation brings the Gateway back.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/events.h"
#include "base/json.h"
#include "base/result.h"
#include "commands/deploy/install_result.h"
#include "commands/tidewick_sdk/doctor.h"
#include "commands/upgrade/snapshot.h"
#include "platform/host/host_profile.h"

namespace tw::commands::upgrade {

struct TieredUpgradeArgs {
  std::string manifest_json;
  std::string install_dir;
  std::optional<std::string> node_archive;
  std::optional<std::string> target_node_version;
  std::optional<std::string> registry;
  bool use_cdn_snapshot = false;
  std::optional<std::string> snapshot_archive;
};

struct UpgradeResult {
  bool success = false;
  std::vector<std::string> updated_components;  // "node", "tidewick", in the order they finished
  std::optional<std::string> error;
};
// {"success", "updated_components", "error"}; `error` null when absent.
void to_json(json::Record& j, const UpgradeResult& r);

// What the upgrade awaits, one after the other. The program's own are
// SystemUpgradeSteps; tests script each outcome.
class UpgradeSteps {
 public:
  virtual ~UpgradeSteps() = default;
  virtual Result<bool> stop_gateway(EventSink& app) = 0;
  virtual Result<deploy::InstallResult> extract_node_archive(EventSink& app,
                                                             const std::string& archive,
                                                             const std::string& tools_dir) = 0;
  virtual bool install_deps_snapshot(EventSink& app, const std::filesystem::path& prefix,
                                     std::string_view target, const SnapshotSource& source) = 0;
  // Fails with exactly "cancelled" when the npm cancel flag stopped it.
  virtual Result<deploy::InstallResult> npm_install(EventSink& app, const std::string& prefix,
                                                    const std::string& node_path,
                                                    const std::string& version,
                                                    const std::optional<std::string>& registry) = 0;
  virtual void migrate(EventSink& app, const std::filesystem::path& tools_dir,
                       std::string_view target) = 0;
  // Runs on the blocking pool; an exception means the task itself failed.
  virtual Result<sdk::DoctorOutput> doctor_fix() = 0;
  virtual Result<bool> start_gateway(EventSink& app) = 0;
};

class SystemUpgradeSteps final : public UpgradeSteps {
 public:
  Result<bool> stop_gateway(EventSink& app) override;
  Result<deploy::InstallResult> extract_node_archive(EventSink& app, const std::string& archive,
                                                     const std::string& tools_dir) override;
  bool install_deps_snapshot(EventSink& app, const std::filesystem::path& prefix,
                             std::string_view target, const SnapshotSource& source) override;
  Result<deploy::InstallResult> npm_install(EventSink& app, const std::string& prefix,
                                            const std::string& node_path,
                                            const std::string& version,
                                            const std::optional<std::string>& registry) override;
  void migrate(EventSink& app, const std::filesystem::path& tools_dir,
               std::string_view target) override;
  Result<sdk::DoctorOutput> doctor_fix() override;
  Result<bool> start_gateway(EventSink& app) override;
};

// Refusal of a second upgrade while one runs (the cancel and switch flags
// are process-wide, so two runs would steer each other).
inline constexpr std::string_view kUpgradeAlreadyRunning = "已有升级正在进行，请等待其结束后再试";

// install_cli_upgrade_tiered. Errors are the rejections (the manifest, the
// pin checks' rejection, no Node.js executable, a run already going); every
// other outcome is an UpgradeResult.
Result<UpgradeResult> install_cli_upgrade_tiered(
    EventSink& app, const TieredUpgradeArgs& args, UpgradeSteps& steps,
    const host::HostProfile& profile = host::current_profile());

// cancel_install_cli_upgrade: only the line; the caller's cancel_npm_install stops npm.
void cancel_install_cli_upgrade(EventSink& app);

// request_upgrade_snapshot_switch: the next "cancelled" of npm switches to the snapshot.
void request_upgrade_snapshot_switch();

}  // namespace tw::commands::upgrade
