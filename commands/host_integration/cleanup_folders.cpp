// Steps 2 to 4 of the clean-up: the npm global package, the configuration
// folders and the install folder, all found from the user's home folder.
// Removals never follow a link: a link is removed, its target stays.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/deploy_log.h"
#include "base/text.h"
#include "commands/host_integration/cleanup_steps.h"
#include "commands/tidewick_sdk/contained_paths.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/hidden_child.h"
#include "commands/tidewick_sdk/install_config.h"
#include "commands/tidewick_sdk/npm_locator.h"
#include "commands/tidewick_sdk/ports.h"
#include "platform/host/environment.h"
#include "platform/host/host_profile.h"
#include "platform/host/process.h"

namespace tw::commands::host_integration {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPackageName = "tidewick";
// An uninstall that hangs does not hold up the rest of the clean-up.
constexpr std::chrono::seconds kNpmUninstallLimit{120};

using text::shown;

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// npm reads no configuration but these empty files, so nothing of the
// user's own (a per-user `prefix=` in ~/.npmrc, an npm_config_ variable) can
// move the uninstall away from the old installation's prefix.
constexpr const char* kNoNpmConfig = "/dev/null";

bool npm_setting(std::string_view entry) {
  constexpr std::string_view kPrefix = "npm_config_";
  if (entry.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(entry[i])) != kPrefix[i]) return false;
  return true;
}

void run_npm_uninstall(host::SpawnRequest npm, const fs::path& node_dir) {
  npm.args.insert(npm.args.end(),
                  {"uninstall", "-g", std::string(kPackageName), "--prefix", node_dir.string()});
  auto env = host::environment_with_path(host::process_path().value_or(""));
  std::erase_if(env, [](const std::string& e) { return npm_setting(e); });
  env.push_back(std::string("npm_config_userconfig=") + kNoNpmConfig);
  env.push_back(std::string("npm_config_globalconfig=") + kNoNpmConfig);
  npm.env = std::move(env);
  npm.cwd = node_dir;
  (void)sdk::spawn_hidden_capture(std::move(npm), host::Clock::now() + kNpmUninstallLimit);
}

}  // namespace

std::optional<fs::path> user_home_dir() {
  return host::home_folder();
}

std::uint64_t dir_size_bytes(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    const auto st = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_directory(st)) {
      total += dir_size_bytes(it->path());
    } else if (fs::is_symlink(st)) {
      // A link's own length is the length of the path it holds.
      auto target = fs::read_symlink(it->path(), sec);
      if (!sec) total += target.native().size();
    } else if (fs::is_regular_file(st)) {
      auto size = it->file_size(sec);
      if (!sec) total += size;
    }
  }
  return total;
}

std::string megabytes_text(std::uint64_t bytes) {
  return fmt::format("{:.1f}", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

std::uint32_t cleanup_npm_global(EventSink& events) {
  auto home = user_home_dir();
  if (!home) return 0;
  const auto& profile = host::current_profile();
  const fs::path install = *home / sdk::kDefaultInstallDirName;
  auto folders = sdk::node_folders(install / "tools");
  std::uint32_t count = 0;
  for (const auto& node_dir : folders.value_or(std::vector<fs::path>{})) {
    const fs::path package = profile.global_modules_dir(node_dir) / kPackageName;
    if (!entry_exists(package)) continue;
    emit_deploy_log_i18n(events, "  发现 npm 全局安装: " + shown(package), "cleanup.npm_found",
                         json::Value{{"path", shown(package)}});
    const fs::path bin = profile.node_bin_dir(node_dir);
    if (auto npm = sdk::npm_command_for_node_dir(bin, profile)) {
      run_npm_uninstall(std::move(*npm), node_dir);
      emit_deploy_log_i18n(events, "  ✗ 已通过 npm uninstall -g 卸载", "cleanup.npm_uninstalled");
      ++count;
    }
    // The command shims npm leaves beside node, deleted as files; never
    // inside what a linked `bin` leads to outside the installation.
    for (const char* shim : {"tidewick", "tidewick.cmd", "tidewick.ps1"}) {
      std::error_code ec;
      const auto st = fs::symlink_status(bin / shim, ec);
      if (ec || !fs::exists(st) || fs::is_directory(st)) continue;
      if (auto removed = sdk::remove_no_follow(bin / shim, install); !removed)
        kCleanupLog.warn("[cleanup] 删除 {} 失败: {}", shown(bin / shim), removed.error());
    }
  }
  if (count == 0) emit_deploy_log_i18n(events, "  ✓ 未发现 npm 全局安装", "cleanup.no_npm");
  return count;
}

std::uint32_t cleanup_config_dirs(EventSink& events) {
  auto home = user_home_dir();
  if (!home) return 0;
  std::vector<fs::path> candidates{*home / ".tidewick", *home / ".tidewickrc",
                                   *home / "tidewicktest"};
  if (auto config = host::config_dir(); config && config->is_absolute())
    candidates.push_back(*config / "tidewick");

  std::uint32_t count = 0;
  for (const auto& dir : candidates) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) continue;
    emit_deploy_log_i18n(events, "  ✗ 删除配置目录: " + shown(dir), "cleanup.config_removed",
                         json::Value{{"path", shown(dir)}});
    // A plain file here (a ".tidewickrc") is removed as well; a link goes as a link.
    if (auto removed = sdk::remove_no_follow(dir, dir.parent_path()); !removed)
      kCleanupLog.warn("[cleanup] 删除配置目录失败 {}: {}", shown(dir), removed.error());
    ++count;
  }
  if (count == 0) emit_deploy_log_i18n(events, "  ✓ 未发现配置目录", "cleanup.no_config");
  return count;
}

std::uint32_t cleanup_install_dirs(EventSink& events) {
  auto home = user_home_dir();
  if (!home) return 0;
  std::uint32_t count = 0;
  for (const fs::path& dir : {*home / sdk::kDefaultInstallDirName}) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) continue;
    const std::string size = megabytes_text(dir_size_bytes(dir));
    emit_deploy_log_i18n(events, "  ✗ 删除安装目录: " + shown(dir) + " (" + size + " MB)",
                         "cleanup.install_removed",
                         json::Value{{"path", shown(dir)}, {"size", size}});
    if (!sdk::force_remove_dir(dir)) kCleanupLog.warn("[cleanup] 删除安装目录失败: {}", shown(dir));
    ++count;
  }
  if (count == 0) emit_deploy_log_i18n(events, "  ✓ 未发现安装目录", "cleanup.no_install");
  return count;
}

}  // namespace tw::commands::host_integration
