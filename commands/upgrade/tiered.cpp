/*
 * Upgrades an installation in place, in fixed steps: check the manifest and the Node pins, stop
 * the gateway, install Node if an archive was given, install the platform through npm or a CDN
 * snapshot, migrate, repair, and start the gateway again. Run carries the state of one upgrade
 * from step to step and reaches the outside through UpgradeSteps, whose system version forwards to
 * the real commands. Two process-wide atomic flags sit beside it: one admits a single run at a
 * time, the other turns a cancelled npm install into a switch to the snapshot. There is no
 * rollback, so the checks that can reject a request come before the first change.
 */
#include "commands/upgrade/tiered.h"

#include <fmt/format.h>

#include <atomic>
#include <system_error>

#include "base/deploy_log.h"
#include "base/runtime.h"
#include "base/text.h"
#include "commands/deploy/cancelled.h"
#include "commands/deploy/manifest.h"
#include "commands/deploy/node.h"
#include "commands/deploy/npm.h"
#include "commands/gateway/start.h"
#include "commands/gateway/stop.h"
#include "commands/upgrade/log_target.h"
#include "commands/upgrade/migration.h"
#include "commands/upgrade/node_pins.h"
#include "commands/upgrade/versions.h"

namespace tw::commands::upgrade {

namespace fs = std::filesystem;

namespace {

// SNAPSHOT_SWITCH_REQUESTED.
std::atomic<bool> g_snapshot_switch_requested{false};
// Whether an upgrade runs now; a second one is refused.
std::atomic<bool> g_upgrade_running{false};

// Clears the running flag on every way out, exceptions included. Create it only after winning the
// flag; in a refused call it would release the other run's claim.
struct RunningMark {
  ~RunningMark() { g_upgrade_running.store(false); }
};

// A missing component and a blank version both become nullopt, so callers have one case to test.
std::optional<std::string> trimmed_version(const std::optional<deploy::ComponentManifest>& c) {
  if (!c) return std::nullopt;
  const std::string_view v = text::trim(c->version);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

std::string joined(const std::vector<std::string>& items) {
  return fmt::format("{}", fmt::join(items, ", "));
}

// One run: what the Part calls its state, and the steps in order.
class Run {
 public:
  // Keeps references only, so the sink, arguments, steps and profile must outlive the object. It
  // is meant for one execute() call.
  Run(EventSink& app, const TieredUpgradeArgs& args, UpgradeSteps& steps,
      const host::HostProfile& profile)
      : app_(app), args_(args), steps_(steps), profile_(profile) {}

  Result<UpgradeResult> execute();

 private:
  // A failure as a normal answer: success is false and the components updated so far are listed.
  // An err() from execute() carries no such list.
  UpgradeResult failed(std::string text) const {
    return UpgradeResult{false, updated_, std::move(text)};
  }
  UpgradeResult failed_logged(std::string text) const {
    kUpgradeLog.error("[cli-upgrade][CN] {}", text);
    return failed(std::move(text));
  }
  void line(std::string_view text, std::string_view key) { emit_deploy_log_i18n(app_, text, key); }
  void plain(std::string_view text) { emit_deploy_log(app_, text); }

  void stop_gateway();
  // Empty when the tier finished; otherwise the command's answer.
  std::optional<UpgradeResult> node_tier();
  void big_jump_clean();
  std::optional<UpgradeResult> platform_tier();
  // Uses the source prepared in execute(). It can run twice in one upgrade: once up front, and
  // again when the user switches away from npm.
  bool snapshot() { return steps_.install_deps_snapshot(app_, prefix_, target_, snapshot_source_); }
  UpgradeResult cancelled();
  void doctor();
  void start_gateway();

  EventSink& app_;
  const TieredUpgradeArgs& args_;
  UpgradeSteps& steps_;
  const host::HostProfile& profile_;
  // Trimmed and not empty once execute() has read the manifest; the steps that follow rely on it.
  std::string target_;
  fs::path tools_;
  fs::path prefix_;
  SnapshotSource snapshot_source_;
  // Names in the order they finished, added only after a step succeeded, so a failure or
  // cancellation still reports what has changed.
  std::vector<std::string> updated_;
  // Empty until node_tier() sets it or execute() finds an installed Node; npm_install needs it
  // filled.
  std::string node_path_;
};

// Up to the pin check nothing has been touched and returning is free of effects. After that, a
// failing tier ends the run before the final start step, so the gateway is not started again;
// cancelled() is the exception and starts it itself.
Result<UpgradeResult> Run::execute() {
  kUpgradeLog.info(
      "[cli-upgrade][CN] install_cli_upgrade_tiered 开始: install_dir={}, node_archive={}, "
      "target_node_version={}, registry={}, use_cdn_snapshot={}, snapshot_archive={}",
      args_.install_dir, log_optional(args_.node_archive), log_optional(args_.target_node_version),
      log_optional(args_.registry), args_.use_cdn_snapshot, log_optional(args_.snapshot_archive));

  auto manifest = deploy::parse_manifest(args_.manifest_json);
  if (!manifest) {
    kUpgradeLog.error("[cli-upgrade][CN] {}{}", deploy::kManifestParseFailed, manifest.error());
    return err(std::string(deploy::kManifestParseFailed) + manifest.error());
  }
  auto target = trimmed_version(manifest->tidewick_with_deps);
  if (!target) return err("manifest 缺少 tidewick / tidewick_with_deps 版本，无法执行标准布局升级");
  target_ = *target;

  tools_ = fs::path(args_.install_dir) / "tools";
  prefix_ = tools_ / "tidewick";
  // The component goes in with its version as written; the snapshot code trims it before comparing
  // with target_.
  snapshot_source_ = SnapshotSource{manifest->cdn_base_url, manifest->tidewick_with_deps,
                                    args_.snapshot_archive, profile_.platform_key};

  const auto pinned = trimmed_version(manifest->node);
  if (!pinned) return failed_logged("manifest 缺少 node 组件版本，无法确定 pin 目标");
  // The result has three outcomes: a reject becomes an error of the call, a refusal becomes an
  // answer with success false, and anything else lets the run go on.
  const auto pins = check_node_pins(
      PinInputs{args_.node_archive, args_.target_node_version, *pinned, tools_}, profile_);
  if (const auto* reject = std::get_if<PinReject>(&pins)) return err(reject->text);
  if (const auto* refuse = std::get_if<PinRefuse>(&pins)) return failed(refuse->text);

  // From here on the Gateway and the disk change.
  g_snapshot_switch_requested.store(false);
  line("开始升级（就地、无回滚，失败将完整重部署）...", "cli_upgrade.tiered_start");
  line("正在停止 AI 助手...", "cli_upgrade.stopping_gateway");
  stop_gateway();

  // A value here means the tier failed and is the final answer; an empty result means go on.
  if (args_.node_archive)
    if (auto answer = node_tier()) return *answer;
  // A freshly installed Node is used as reported. The search runs only when no archive was given
  // or the installer named no path.
  if (node_path_.empty()) {
    auto newest = find_newest_node_dir(tools_, profile_);
    if (!newest) return err("找不到 Node.js 可执行文件，无法执行 CN 标准布局升级");
    node_path_ = *newest;
  }
  kUpgradeLog.info("[cli-upgrade][CN] 使用 Node.js: {}", node_path_);

  // Must come before the platform tier, because it reads the version of the tree that is still
  // installed.
  big_jump_clean();
  if (auto answer = platform_tier()) return *answer;
  // Runs once the new platform is in place. It returns nothing, and the repair after it only logs
  // its failures, so neither can turn a finished upgrade into a failed one.
  steps_.migrate(app_, tools_, target_);
  doctor();
  line("正在启动 AI 助手...", "cli_upgrade.starting_gateway");
  start_gateway();

  kUpgradeLog.info("[cli-upgrade][CN] install_cli_upgrade_tiered 完成: updated=[{}]",
                   joined(updated_));
  // Either 1 or 2 at this point: "tidewick" is always in the list, "node" only when an archive was
  // installed.
  const auto count = updated_.size();
  emit_deploy_log_i18n(app_, fmt::format("升级完成，共更新 {} 个组件", count), "cli_upgrade.done",
                       json::Value{{"count", count}});
  return UpgradeResult{true, updated_, std::nullopt};
}

// A failed stop is reported but does not end the upgrade, since the gateway may simply not have
// been running. The bool inside a successful result is not looked at.
void Run::stop_gateway() {
  auto stopped = steps_.stop_gateway(app_);
  if (stopped) {
    line("AI 助手已停止 ✅", "cli_upgrade.gateway_stopped");
    return;
  }
  kUpgradeLog.warn("[cli-upgrade][CN] 停止 Gateway 失败（可能未在运行）: {}", stopped.error());
  plain("停止 Gateway 失败（可能未在运行）: " + stopped.error());
}

// Distinguishes a call that failed from an installer that ran and reported no success; both end
// the upgrade. node_path_ and updated_ change only after success.
std::optional<UpgradeResult> Run::node_tier() {
  line("正在安装 Node.js 更新...", "cli_upgrade.extracting_node");
  auto installed = steps_.extract_node_archive(app_, *args_.node_archive, tools_.string());
  if (!installed) return failed_logged("Node.js 安装异常: " + installed.error());
  if (!installed->success)
    return failed_logged("Node.js 安装失败: " + installed->error.value_or(""));
  node_path_ = installed->path;
  updated_.push_back("node");
  line("Node.js 更新完成 ✅", "cli_upgrade.node_done");
  return std::nullopt;
}

// Removes the old dependency tree when is_big_jump says the versions are too far apart, so that
// the installation starts from nothing. A small jump keeps the tree for npm to update.
void Run::big_jump_clean() {
  const auto local = read_package_version(tools_);
  const bool big_jump = is_big_jump(local, target_);
  kUpgradeLog.info("[cli-upgrade][CN] tidewick 版本: local={} → target={}, big_jump={}",
                   log_optional(local), target_, big_jump);
  const fs::path modules = prefix_ / "node_modules";
  std::error_code ec;
  // If the existence test itself fails it yields false, and cleaning is skipped rather than ending
  // the run.
  if (!big_jump || !fs::exists(modules, ec)) return;
  line("检测到大版本跳跃，清理旧依赖树以做干净全量安装...", "cli_upgrade.big_jump_clean");
  fs::remove_all(modules, ec);
  // A failed cleanup is only a warning; the installation goes on over whatever is left.
  if (!ec) return;
  kUpgradeLog.warn("[cli-upgrade][CN] 清理旧 node_modules 失败（继续）: {}", ec.message());
  plain("清理旧依赖树失败（继续安装）: " + ec.message());
}

// The order depends on use_cdn_snapshot. If set, the snapshot comes first and npm is the fallback;
// if not, npm comes first and the snapshot is the fallback. A cancelled npm run leaves this
// scheme: it either switches to the snapshot or ends the upgrade.
std::optional<UpgradeResult> Run::platform_tier() {
  if (args_.use_cdn_snapshot) {
    if (snapshot()) {
      updated_.push_back("tidewick");
      return std::nullopt;
    }
    plain("⚠️ 主动兜底 CDN 快照未成功，回落 npm 镜像升级");
  }
  emit_deploy_log_i18n(app_, fmt::format("正在通过 npm 升级 Tidewick 到 {}...", target_),
                       "cli_upgrade.npm_upgrade_tidewick", json::Value{{"version", target_}});
  auto npm = steps_.npm_install(app_, prefix_.string(), node_path_, target_, args_.registry);
  if (npm && npm->success) {
    updated_.push_back("tidewick");
    line("Tidewick 升级完成 ✅", "cli_upgrade.tidewick_done");
    return std::nullopt;
  }
  // A cancellation is recognised by its exact error text, so it must be tested before the general
  // failure path, which would start a fallback the user did not ask for.
  if (!npm && npm.error() == deploy::kCancelledText) {
    // exchange reads and clears the request in one step, so it is used once. The request matters
    // only together with a cancellation; if npm fails in another way, it is not looked at.
    if (g_snapshot_switch_requested.exchange(false)) {
      line("npm 安装已中断，正在切换到 CDN 快照升级...", "cli_upgrade.switch_to_snapshot");
      if (!snapshot()) return failed_logged("已切换到 CDN 快照，但快照升级失败，请重试");
      updated_.push_back("tidewick");
      line("Tidewick 升级完成 ✅（已使用快照快速通道）", "cli_upgrade.tidewick_done");
      return std::nullopt;
    }
    kUpgradeLog.info("[cli-upgrade][CN] tidewick npm 升级被用户取消");
    return cancelled();
  }
  // Brings both kinds of failure to one text: an error of the call, or a reply without success,
  // whose message may be absent.
  const std::string npm_error = npm ? npm->error.value_or("") : npm.error();
  // The snapshot was already tried before npm in this mode, so there is no second fallback.
  if (args_.use_cdn_snapshot) return failed_logged("Tidewick npm 升级失败: " + npm_error);
  plain("⚠️ npm 升级失败（" + npm_error + "），回落 CDN 预置快照兜底");
  if (!snapshot()) return failed_logged("Tidewick npm 升级失败且 CDN 快照兜底失败: " + npm_error);
  updated_.push_back("tidewick");
  line("Tidewick 升级完成 ✅", "cli_upgrade.tidewick_done");
  return std::nullopt;
}

// The gateway was stopped at the start of the run, so a cancellation has to bring it back. The
// answer is the same whether or not that works, and may still list "node" if that tier had
// finished.
UpgradeResult Run::cancelled() {
  kUpgradeLog.info("[cli-upgrade] 安装已取消，已更新组件=[{}]", joined(updated_));
  line("安装已取消，正在恢复 AI 助手...", "cli_upgrade.cancelled_restoring");
  // Three outcomes: an error, true for a gateway found listening, and false for a start after
  // which no listener was seen. start_gateway() reads the same result in the same way.
  auto started = steps_.start_gateway(app_);
  if (!started) {
    kUpgradeLog.error("[cli-upgrade] 取消后 Gateway 恢复失败: {}", started.error());
    plain("Gateway 恢复失败: " + started.error());
  } else if (*started) {
    kUpgradeLog.info("[cli-upgrade] 取消后 Gateway 已恢复");
    line("AI 助手已恢复 ✅", "cli_upgrade.cancelled_restored");
  } else {
    kUpgradeLog.warn("[cli-upgrade] 取消后 Gateway 恢复未检测到监听");
    plain("Gateway 恢复后未检测到监听，可能需要手动启动");
  }
  return failed("用户取消了安装");
}

void Run::doctor() {
  line("正在修复运行环境...", "cli_upgrade.doctor_fix");
  // A placeholder, since the real value is assigned inside the try block and must be readable
  // after it.
  Result<sdk::DoctorOutput> run = err("");
  // doctor_fix may throw as well as return an error. Catching here keeps an exception from ending
  // an upgrade whose components are already installed.
  try {
    run = steps_.doctor_fix();
  } catch (const std::exception& e) {
    kUpgradeLog.warn("[cli-upgrade][CN] doctor --fix task panicked: {}", e.what());
    plain(std::string("doctor --fix 异常（不影响升级）: ") + e.what());
    return;
  }
  if (!run) {
    kUpgradeLog.warn("[cli-upgrade][CN] doctor --fix 执行失败: {}", run.error());
    plain("doctor --fix 执行失败（不影响升级）: " + run.error());
  } else if (run->exit_code != 0) {
    // The output is raw bytes and may not be valid UTF-8, so it is converted before it reaches the
    // log and the event sink.
    const std::string stderr_text(text::trim(text::lossy_utf8(run->stderr_bytes)));
    kUpgradeLog.warn("[cli-upgrade][CN] doctor --fix 退出码非零: {}", stderr_text);
    plain("doctor --fix 部分修复未成功: " + stderr_text);
  } else {
    line("运行环境修复完成 ✅", "cli_upgrade.doctor_fix_done");
  }
}

// Last step of a successful run. A gateway that does not come up is logged and shown, but the
// upgrade still answers with success.
void Run::start_gateway() {
  auto started = steps_.start_gateway(app_);
  if (!started) {
    kUpgradeLog.error("[cli-upgrade][CN] Gateway 启动失败: {}", started.error());
    plain("Gateway 启动失败: " + started.error());
  } else if (*started) {
    line("AI 助手已启动 ✅", "cli_upgrade.gateway_started");
  } else {
    kUpgradeLog.warn("[cli-upgrade][CN] Gateway 启动后未检测到监听");
    plain("Gateway 启动后未检测到监听，可能需要手动启动");
  }
}

}  // namespace

void to_json(json::Record& j, const UpgradeResult& r) {
  j = json::Record::object();
  j["success"] = r.success;
  j["updated_components"] = r.updated_components;
  // The key is written in both cases, so readers find "error" even when there is none.
  j["error"] = r.error ? json::Record(*r.error) : json::Record();
}

Result<UpgradeResult> install_cli_upgrade_tiered(EventSink& app, const TieredUpgradeArgs& args,
                                                 UpgradeSteps& steps,
                                                 const host::HostProfile& profile) {
  // Sets the flag and learns its old value in one atomic step, so two calls at the same moment
  // cannot both get through. The refused call returns before RunningMark exists and leaves the
  // flag set for the run that owns it.
  if (g_upgrade_running.exchange(true)) {
    kUpgradeLog.warn("[cli-upgrade][CN] {}", kUpgradeAlreadyRunning);
    return err(std::string(kUpgradeAlreadyRunning));
  }
  RunningMark running;
  return Run(app, args, steps, profile).execute();
}

// Only announces the cancellation and stops nothing itself. The run learns of it from the error
// text of its npm step.
void cancel_install_cli_upgrade(EventSink& app) {
  emit_deploy_log_i18n(app, "用户取消了安装", "cli_upgrade.install_cancelled");
}

// Has to be called before the npm install is cancelled; otherwise platform_tier() finds no request
// and treats it as a plain cancellation. A request made before the run passes its pin checks is
// lost, because the flag is reset there.
void request_upgrade_snapshot_switch() {
  g_snapshot_switch_requested.store(true);
  kUpgradeLog.info("[cli-upgrade][CN] 已请求切换到 CDN 快照：npm 取消后将改用快照继续升级");
}

// ---- the program's steps ----------------------------------------------------

Result<bool> SystemUpgradeSteps::stop_gateway(EventSink& app) {
  return gateway::stop_gateway(app);
}

Result<deploy::InstallResult> SystemUpgradeSteps::extract_node_archive(
    EventSink& app, const std::string& archive, const std::string& tools_dir) {
  return deploy::extract_node_archive(app, archive, tools_dir);
}

bool SystemUpgradeSteps::install_deps_snapshot(EventSink& app, const fs::path& prefix,
                                               std::string_view target,
                                               const SnapshotSource& source) {
  // The namespace is needed: without it the name would find this member function and call itself
  // without end.
  return upgrade::install_deps_snapshot(app, prefix, target, source);
}

Result<deploy::InstallResult> SystemUpgradeSteps::npm_install(
    EventSink& app, const std::string& prefix, const std::string& node_path,
    const std::string& version, const std::optional<std::string>& registry) {
  return deploy::npm_install_cancellable(app, prefix, node_path, version, registry);
}

void SystemUpgradeSteps::migrate(EventSink& app, const fs::path& tools_dir,
                                 std::string_view target) {
  migrate_old_layout(app, tools_dir, target);
}

Result<sdk::DoctorOutput> SystemUpgradeSteps::doctor_fix() {
  // get() waits for the blocking work to finish, so the repair is over before the gateway is
  // started.
  return Runtime::shared().run_blocking([] { return sdk::doctor_fix(); }).get();
}

Result<bool> SystemUpgradeSteps::start_gateway(EventSink& app) {
  return gateway::start_gateway(app, std::nullopt, false);
}

}  // namespace tw::commands::upgrade
