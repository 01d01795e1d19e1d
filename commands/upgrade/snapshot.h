#pragma once
// Dependency snapshots: the platform's whole node_modules tree as one
// .tar.zst of the CDN, installed in place of an npm run and verified against
// the pinned version. Progress goes out as "deploy:snapshot-progress".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/events.h"
#include "base/result.h"
#include "commands/deploy/install_result.h"
#include "commands/deploy/manifest.h"
#include "platform/host/host_profile.h"

namespace tw::commands::upgrade {

inline constexpr const char* kSnapshotProgressEvent = "deploy:snapshot-progress";
// The CDN download, in the npm prefix beside node_modules while an install runs.
inline constexpr std::string_view kSnapshotDownloadName = ".deps-snapshot-download.tar.zst";

struct SnapshotPackage {
  std::string url;  // absolute
  std::uint64_t size = 0;
  std::string sha256;
  std::string version;  // the component's, as the manifest writes it
};

// The component's package for `platform_key`, its address being the base
// without trailing "/", one "/" and the package's url as it stands. Error:
// "tidewick_with_deps 中无平台 <key> 的快照包".
Result<SnapshotPackage> find_snapshot_package(const deploy::ComponentManifest& component,
                                              std::string_view cdn_base_url,
                                              std::string_view platform_key);

// One "deploy:snapshot-progress" event {stage, extractedBytes, totalBytes,
// percent (clamped to 0..100), message}.
void emit_snapshot_progress(EventSink& app, std::string_view stage, std::uint64_t extracted_bytes,
                            std::uint64_t total_bytes, double percent, std::string_view message);

// Replaces `prefix`/node_modules with the archive's tree and checks it: the
// entry script, package.json's version equal to `target`, dist/extensions.
// Only entries under node_modules are taken; unsafe ones are skipped (the
// first five with a warning line). Errors carry the fixed Chinese prefixes.
Status extract_deps_snapshot(EventSink& app, const std::filesystem::path& prefix,
                             const std::filesystem::path& archive, std::string_view target);

struct SnapshotSource {
  std::string cdn_base_url;
  std::optional<deploy::ComponentManifest> component;  // the manifest's tidewick_with_deps
  std::optional<std::string> archive;                  // a snapshot already on disk, tried first
  std::string platform_key = host::current_profile().platform_key;
};

// A snapshot install for the tiered upgrade and the deploy wizard: the archive
// on disk when its version and digest check out, else the CDN's package,
// downloaded with its digest checked. True when the tree is installed and
// verified; false (logged and reported) when the caller must fall back to npm.
bool install_deps_snapshot(EventSink& app, const std::filesystem::path& prefix,
                           std::string_view target, const SnapshotSource& source);

inline constexpr std::string_view kSnapshotInstallFailed =
    "依赖快照安装失败（详见日志），请回落 npm 安装或重试";
inline constexpr std::string_view kSnapshotVersionMissing =
    "manifest 缺少 tidewick / tidewick_with_deps 版本，无法执行快照安装";

// install_member_deps_snapshot: the manifest's snapshot into
// `install_dir`/tools/tidewick. The reply's path is the package folder.
Result<deploy::InstallResult> install_member_deps_snapshot(
    EventSink& app, std::string_view manifest_json, const std::string& install_dir,
    std::string_view platform_key = host::current_profile().platform_key);

}  // namespace tw::commands::upgrade
