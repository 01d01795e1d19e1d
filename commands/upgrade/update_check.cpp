/*
 * Compares the installed Node.js runtime and platform package with the versions in the CDN
 * manifest and lists what has to be fetched. The manifest is parsed first, and a parse failure
 * ends the check before the tools folder is probed. The runtime is then compared before the
 * platform, and a component found to be behind joins one shared result that also keeps the running
 * download size; a runtime without a package for this platform is left out. The to_json functions
 * turn the result into a record.
 */
#include "commands/upgrade/update_check.h"

#include <fmt/format.h>

#include "commands/deploy/manifest.h"
#include "commands/upgrade/log_target.h"
#include "commands/upgrade/versions.h"

namespace tw::commands::upgrade {

namespace {

// Copies the version out so that a component absent from the manifest reaches log_optional as an
// empty optional, like any other unknown version.
std::optional<std::string> version_of(const std::optional<deploy::ComponentManifest>& c) {
  return c ? std::optional<std::string>(c->version) : std::nullopt;
}

// The update check joins the two texts exactly as they stand.
std::string package_address(const deploy::Manifest& m, const deploy::PackageInfo& p) {
  // A base "b" and a file "f.tgz" give "b/f.tgz"; a base "b/" keeps its own slash and gives
  // "b//f.tgz".
  return m.cdn_base_url + "/" + p.url;
}

}  // namespace

void to_json(json::Record& j, const ComponentUpdate& c) {
  j = json::Record::object();
  j["name"] = c.name;
  // The key is written in both cases: without an installed version it holds a default-built Record
  // instead of being left out.
  j["current_version"] = c.current_version ? json::Record(*c.current_version) : json::Record();
  j["target_version"] = c.target_version;
  j["download_url"] = c.download_url;
  j["size"] = c.size;
  j["sha256"] = c.sha256;
}

void to_json(json::Record& j, const UpdateCheckResult& r) {
  j = json::Record::object();
  j["has_update"] = r.has_update;
  j["components"] = r.components;
  j["total_download_size"] = r.total_download_size;
}

Result<UpdateCheckResult> check_cli_update(std::string_view manifest_json,
                                           const std::optional<std::filesystem::path>& tools_dir,
                                           std::string_view platform_key) {
  kUpgradeLog.info("[cli-upgrade] check_cli_update 开始，manifest_json 长度={}",
                   manifest_json.size());
  auto manifest = deploy::parse_manifest(manifest_json);
  if (!manifest) {
    kUpgradeLog.error("[cli-upgrade] manifest 解析失败: {}", manifest.error());
    return err(std::string(deploy::kManifestParseFailed) + manifest.error());
  }
  const deploy::Manifest& m = *manifest;
  kUpgradeLog.info(
      "[cli-upgrade] manifest 解析成功: cdn_base_url={}, updated_at={}, node={}, "
      "tidewick_with_deps={}",
      m.cdn_base_url, log_optional(m.updated_at), log_optional(version_of(m.node)),
      log_optional(version_of(m.tidewick_with_deps)));

  // Of the three versions probed, deps is only logged. The manifest's tidewick_with_deps version
  // is compared with installed.tidewick further down.
  const InstalledVersions installed = probe_installed_versions(tools_dir);
  kUpgradeLog.info("[cli-upgrade] 本地已安装版本: node={}, tidewick={}, deps={}",
                   log_optional(installed.node), log_optional(installed.tidewick),
                   log_optional(installed.deps));
  kUpgradeLog.info("[cli-upgrade] 平台 key: platform={}", platform_key);

  UpdateCheckResult result;
  auto add = [&](ComponentUpdate c) {
    // Sizes near the 64-bit limit saturate instead of wrapping to a small total.
    const std::uint64_t room = UINT64_MAX - result.total_download_size;
    // With a total of UINT64_MAX - 10, a size of 50 finds a room of 10 and adds just 10, so the
    // total stops at the limit; a size of 4 is added whole.
    result.total_download_size += c.size < room ? c.size : room;
    result.components.push_back(std::move(c));
  };

  if (!m.node) {
    kUpgradeLog.info("[cli-upgrade] manifest 中无 node 组件");
  } else {
    const bool update = needs_update(installed.node, m.node->version);
    kUpgradeLog.info("[cli-upgrade] node 版本比对: local={}, remote={}, needs_update={}",
                     log_optional(installed.node), m.node->version, update);
    if (update) {
      auto found = m.node->packages.find(std::string(platform_key));
      if (found == m.node->packages.end()) {
        // An older runtime with no package for this platform is logged but not listed, so on its
        // own it leaves has_update false.
        kUpgradeLog.warn("[cli-upgrade] node manifest 中无 platform_key={} 的包", platform_key);
      } else {
        const auto& p = found->second;
        const std::string url = package_address(m, p);
        kUpgradeLog.info("[cli-upgrade] node 需要更新: url={}, size={}, sha256={}", url, p.size,
                         p.sha256);
        add({"node", installed.node, m.node->version, url, p.size, p.sha256});
      }
    }
  }

  if (!m.tidewick_with_deps) {
    kUpgradeLog.info("[cli-upgrade] manifest 中无 tidewick_with_deps 组件");
  } else {
    const auto& component = *m.tidewick_with_deps;
    const bool update = needs_update(installed.tidewick, component.version);
    kUpgradeLog.info(
        "[cli-upgrade] tidewick_with_deps 版本比对: local_tidewick={}, remote={}, needs_update={}",
        log_optional(installed.tidewick), component.version, update);
    if (update) {
      auto found = component.packages.find(std::string(platform_key));
      if (found == component.packages.end()) {
        // Still listed: the upgrade gets the platform without a download of its own.
        kUpgradeLog.warn(
            "[cli-upgrade] tidewick_with_deps 中无 platform_key={} 的快照包（仍标记 tidewick "
            "需更新，下载交后端）",
            platform_key);
        // The size of 0 leaves the download total unchanged, while the entry itself still makes
        // has_update true.
        add({"tidewick", installed.tidewick, component.version, "", 0, ""});
      } else {
        const auto& p = found->second;
        add({"tidewick", installed.tidewick, component.version, package_address(m, p), p.size,
             p.sha256});
      }
    }
  }

  // Derived from the finished list instead of being set in the branches, so the flag and the list
  // cannot disagree.
  result.has_update = !result.components.empty();
  std::string names;
  for (const auto& c : result.components)
    names += (names.empty() ? "" : ",") + c.name;
  kUpgradeLog.info(
      "[cli-upgrade] check_cli_update 完成: has_update={}, components={}, total_size={}",
      result.has_update, names, result.total_download_size);
  return result;
}

}  // namespace tw::commands::upgrade
