/*
 * Gets a prebuilt node_modules tree installed under an npm prefix and answers with a plain yes or
 * no, so that callers know when to fall back to npm. install_deps_snapshot tries a local archive
 * first, if one is named, and then the CDN package; both paths compare versions, look up the
 * platform's package and end in extract_deps_snapshot. The old tree is touched only in that last
 * step, so refusals before it leave the installation as it was. Details of a failure go to the log
 * and the event sink, not to the caller.
 */
#include "commands/upgrade/snapshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/deploy_log.h"
#include "base/json.h"
#include "base/text.h"
#include "commands/deploy/download.h"
#include "commands/upgrade/log_target.h"

namespace tw::commands::upgrade {

namespace fs = std::filesystem;

namespace {

// The CDN download reports through "deploy:progress" with this step number.
constexpr std::uint32_t kDownloadStep = 3;

using text::shown;

// Returns an owned copy, so the result does not depend on the view it was cut from.
std::string trimmed(std::string_view s) {
  return std::string(text::trim(s));
}

// Best effort: the error_code form does not throw, and a file that is already gone is no error, so
// it can follow a download that wrote nothing.
void remove_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

// The archive on disk, when the caller named one: unpacked only when its
// version and digest match the manifest. None: go on with the CDN package.
std::optional<bool> try_local_archive(EventSink& app, const fs::path& prefix,
                                      std::string_view target, const SnapshotSource& source) {
  // The caller must have checked that source.archive holds a value; install_deps_snapshot does so
  // before the call.
  const std::string& path = *source.archive;
  std::error_code ec;
  if (!fs::exists(fs::status(path, ec))) {
    kUpgradeLog.warn("[cli-upgrade][CN][snapshot] 预下载快照路径不存在: {}，尝试 manifest 下载",
                     path);
    return std::nullopt;
  }
  // Without the component there is neither a version nor a digest to compare with, so the archive
  // is not unpacked. The CDN path then stops for the same reason and npm takes over.
  if (!source.component) {
    kUpgradeLog.warn(
        "[cli-upgrade][CN][snapshot] 无 tidewick_with_deps 元数据，无法校验本地快照 {}，尝试 "
        "manifest 下载",
        path);
    return std::nullopt;
  }
  // This version is the manifest's, not one read from the archive; only the digest check below
  // ties the file to it. Trimming makes " 1.2.0 " equal to a target of "1.2.0". A mismatch here
  // also fails the same comparison in install_from_cdn, so nothing is downloaded.
  const std::string version = trimmed(source.component->version);
  if (version != target) {
    kUpgradeLog.warn(
        "[cli-upgrade][CN][snapshot] 本地快照对应版本={} 与目标={} 不一致，不解压，尝试 manifest "
        "下载",
        version, target);
    emit_deploy_log(
        app,
        fmt::format(
            "⚠️ 本地快照版本（{}）与目标版本（{}）不一致，改用 manifest "
            "下载",
            version, target));
    return std::nullopt;
  }
  // Only the sha256 of the result is used here; the joined address plays no part for a local file.
  auto package = find_snapshot_package(*source.component, source.cdn_base_url, source.platform_key);
  if (!package) {
    kUpgradeLog.warn(
        "[cli-upgrade][CN][snapshot] 解析本地快照期望 sha256 失败: {}，尝试 manifest 下载",
        package.error());
    return std::nullopt;
  }
  auto hash = deploy::sha256_file(path, package->sha256);
  if (!hash) {
    kUpgradeLog.warn("[cli-upgrade][CN][snapshot] 本地快照 sha256 计算失败: {}，尝试 manifest 下载",
                     hash.error());
    return std::nullopt;
  }
  // A file that vanished after the first existence check ends up here too, and is treated like a
  // wrong digest.
  if (!hash->exists || !hash->hash_match) {
    kUpgradeLog.warn(
        "[cli-upgrade][CN][snapshot] 本地快照 sha256 不匹配（期望={}, 实际={}），不解压，尝试 "
        "manifest 下载",
        package->sha256, log_optional(hash->local_hash));
    emit_deploy_log(app, "⚠️ 本地快照 SHA256 校验未通过，改用 manifest 下载");
    return std::nullopt;
  }

  emit_deploy_log(app, "[snapshot] 本地快照已通过版本与 SHA256 校验，正在解压: " + path);
  // From this call on the old tree may already be gone. A failure is therefore a definite false
  // rather than nullopt, which would start the CDN path.
  if (auto done = extract_deps_snapshot(app, prefix, path, target); !done) {
    kUpgradeLog.warn("[cli-upgrade][CN][snapshot] 本地快照安装失败，回落 npm: {}", done.error());
    emit_snapshot_progress(app, "failed", 0, 0, 0, "快照安装失败，回落 npm 升级: " + done.error());
    emit_deploy_log(app, "⚠️ 快照安装失败，回落 npm 增量升级: " + done.error());
    return false;  // no CDN download after a failed extraction
  }
  kUpgradeLog.info("[cli-upgrade][CN][snapshot] 本地快照安装成功");
  return true;  // the archive stays where the caller put it
}

// Returns false for every failure, after reporting it. Until extract_deps_snapshot runs, the only
// things written are the prefix folder and the download file, so an earlier failure leaves the old
// node_modules in place for npm.
bool install_from_cdn(EventSink& app, const fs::path& prefix, std::string_view target,
                      const SnapshotSource& source) {
  if (!source.component) {
    kUpgradeLog.info("[cli-upgrade][CN][snapshot] manifest 无 tidewick_with_deps，回落 npm delta");
    return false;
  }
  // Checked here as well because the local attempt runs only when an archive was named.
  const std::string version = trimmed(source.component->version);
  if (version != target) {
    kUpgradeLog.warn("[cli-upgrade][CN][snapshot] 快照版本={} 与目标={} 不一致，回落 npm delta",
                     version, target);
    emit_deploy_log(
        app,
        fmt::format(
            "⚠️ 快照版本（{}）与目标版本（{}）不一致，回落 npm 增量升级",
            version, target));
    return false;
  }
  auto package = find_snapshot_package(*source.component, source.cdn_base_url, source.platform_key);
  if (!package) {
    kUpgradeLog.warn("[cli-upgrade][CN][snapshot] 解析快照包失败，回落 npm: {}", package.error());
    emit_deploy_log(app,
                    "⚠️ 无法解析快照包，回落 npm 增量升级: " + package.error());
    return false;
  }
  kUpgradeLog.info("[cli-upgrade][CN][snapshot] 快照包: version={}, url={}, size={}, sha256={}",
                   package->version, package->url, package->size, package->sha256);

  // Lies beside node_modules, not inside it, so clearing the old tree during extraction cannot
  // delete the archive about to be read.
  const fs::path download = prefix / kSnapshotDownloadName;
  std::error_code ignored;
  fs::create_directories(prefix, ignored);  // the download reports its own failure

  emit_snapshot_progress(app, "downloading", 0, package->size, 0, "正在下载依赖...");
  // Has to come before the download, so that it begins with the cancel state reset.
  deploy::reset_file_download_cancel();
  auto fetched = deploy::download_with_progress(app, package->url, download.string(),
                                                package->sha256, kDownloadStep);
  if (!fetched) {
    kUpgradeLog.warn("[cli-upgrade][CN][snapshot] 快照下载异常: {}，回落 npm", fetched.error());
    emit_snapshot_progress(app, "failed", 0, package->size, 0,
                           "快照下载失败，回落 npm 升级: " + fetched.error());
    emit_deploy_log(app, "⚠️ 快照下载失败，回落 npm 增量升级: " + fetched.error());
    remove_quietly(download);
    return false;
  }
  // Both flags are needed: a completed transfer whose digest was not confirmed must not be
  // unpacked. The file is deleted, so no unverified archive stays in the prefix.
  if (!fetched->success || !fetched->verified) {
    kUpgradeLog.warn(
        "[cli-upgrade][CN][snapshot] 快照下载/校验未通过: success={}, verified={}，回落 npm",
        fetched->success, fetched->verified);
    emit_snapshot_progress(app, "failed", 0, package->size, 0,
                           "快照下载或 SHA256 校验失败，回落 npm 升级");
    emit_deploy_log(app, "⚠️ 快照下载或 SHA256 校验未通过，回落 npm 增量升级");
    remove_quietly(download);
    return false;
  }

  // The download is needed until extraction returns and is then removed whatever the result,
  // unlike a local archive, which belongs to the caller.
  auto done = extract_deps_snapshot(app, prefix, download, target);
  remove_quietly(download);
  if (!done) {
    kUpgradeLog.warn("[cli-upgrade][CN][snapshot] 快照解压/校验失败，回落 npm: {}", done.error());
    emit_snapshot_progress(app, "failed", 0, package->size, 0,
                           "快照解压失败，回落 npm 升级: " + done.error());
    emit_deploy_log(
        app, "⚠️ 快照解压或校验失败，回落 npm 增量升级: " + done.error());
    return false;
  }
  kUpgradeLog.info("[cli-upgrade][CN][snapshot] manifest 快照安装成功");
  return true;
}

}  // namespace

// With base "cdn//" and package url "a/b.tar.zst" the address becomes "cdn/a/b.tar.zst"; an empty
// base gives "/a/b.tar.zst". The version is copied untrimmed, so compare it only after trimming.
Result<SnapshotPackage> find_snapshot_package(const deploy::ComponentManifest& component,
                                              std::string_view cdn_base_url,
                                              std::string_view platform_key) {
  auto found = component.packages.find(std::string(platform_key));
  if (found == component.packages.end())
    return err(fmt::format("tidewick_with_deps 中无平台 {} 的快照包", platform_key));
  std::string_view base = cdn_base_url;
  // The empty test must come first, since back() on an empty view is undefined; a base made only
  // of slashes ends up empty.
  while (!base.empty() && base.back() == '/')
    base.remove_suffix(1);
  const deploy::PackageInfo& p = found->second;
  return SnapshotPackage{std::string(base) + "/" + p.url, p.size, p.sha256, component.version};
}

void emit_snapshot_progress(EventSink& app, std::string_view stage, std::uint64_t extracted_bytes,
                            std::uint64_t total_bytes, double percent, std::string_view message) {
  json::Record j = json::Record::object();
  j["stage"] = stage;
  j["extractedBytes"] = extracted_bytes;
  j["totalBytes"] = total_bytes;
  // Only the percentage is limited, for example 104.2 becomes 100. The byte counts pass through as
  // given and may exceed one another.
  j["percent"] = std::clamp(percent, 0.0, 100.0);
  j["message"] = message;
  app.emit(kSnapshotProgressEvent, json::to_text(j));
}

// The inner condition tests whether the optional holds a value, not the bool inside it. An engaged
// false is thus returned at once, and only nullopt moves on to the CDN.
bool install_deps_snapshot(EventSink& app, const fs::path& prefix, std::string_view target,
                           const SnapshotSource& source) {
  if (source.archive)
    if (auto local = try_local_archive(app, prefix, target, source)) return *local;
  return install_from_cdn(app, prefix, target, source);
}

// An unusable manifest or a missing version is an error of the Result; a failed installation is a
// normal reply with success false.
Result<deploy::InstallResult> install_member_deps_snapshot(EventSink& app,
                                                           std::string_view manifest_json,
                                                           const std::string& install_dir,
                                                           std::string_view platform_key) {
  kUpgradeLog.info("[cli-upgrade][CN][snapshot] install_member_deps_snapshot 开始: install_dir={}",
                   install_dir);
  auto manifest = deploy::parse_manifest(manifest_json);
  if (!manifest) return err(std::string(deploy::kManifestParseFailed) + manifest.error());
  const auto& component = manifest->tidewick_with_deps;
  // A missing component and a blank version both give an empty target, so one test covers them. As
  // the target comes from the component itself, the later manifest comparison cannot fail here;
  // package.json's version is the check that counts.
  const std::string target = component ? trimmed(component->version) : std::string();
  if (target.empty()) return err(std::string(kSnapshotVersionMissing));

  const fs::path prefix = fs::path(install_dir) / "tools" / "tidewick";
  // No local archive is given, so this route goes straight to the CDN.
  SnapshotSource source{manifest->cdn_base_url, component, std::nullopt, std::string(platform_key)};
  if (!install_deps_snapshot(app, prefix, target, source))
    return deploy::InstallResult{false, "", std::string(kSnapshotInstallFailed)};
  return deploy::InstallResult{true, shown(prefix / "node_modules" / "tidewick"), std::nullopt};
}

}  // namespace tw::commands::upgrade
