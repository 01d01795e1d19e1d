/*
 * Works out what is installed by looking at folder names and package.json files, without running
 * anything. The Node.js version is read from the newest folder that holds an executable, the
 * platform's from the first package.json that gives one. probe_installed_versions gathers both,
 * and needs_update and is_big_jump compare such texts with an offered version. Anything missing or
 * unreadable ends as an empty optional, which both tests answer with true.
 */
#include "commands/upgrade/versions.h"

#include <algorithm>
#include <system_error>

#include "base/json_strict.h"
#include "base/text.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/upgrade/log_target.h"
#include "commands/upgrade/semver.h"
#include "platform/host/files.h"

namespace tw::commands::upgrade {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNodeVersionPrefix = "node-v";

// The error_code overload turns a failed lookup, such as a denied folder, into false instead of an
// exception, so a probe carries on. The two helpers below do the same.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string name_text(const fs::path& p) {
  return text::lossy_utf8(p.filename().string());
}

// None both for a name without the prefix and for a version that does not parse;
// newest_node_folder treats the two alike.
std::optional<SemVer> folder_version(const fs::path& folder) {
  auto text = node_version_in_name(name_text(folder));
  return text ? parse_semver(*text) : std::nullopt;
}

// The platform's package.json files, in the order they are believed: the
// current layout, the old layout, the prefix's own anchor.
const fs::path kPackageJsonPlaces[] = {
    fs::path("tidewick") / "node_modules" / "tidewick" / "package.json",
    fs::path("tidewick") / "package" / "package.json",
    fs::path("tidewick") / "package.json",
};

}  // namespace

std::optional<std::string> node_version_in_name(std::string_view name) {
  if (name.substr(0, kNodeVersionPrefix.size()) != kNodeVersionPrefix) return std::nullopt;
  const std::string_view rest = name.substr(kNodeVersionPrefix.size());
  // "node-v22.1.0-win-x64" gives "22.1.0". Without a further "-", find returns npos and substr
  // takes the whole rest. A pre-release part is cut off too: "node-v23.0.0-rc.1" gives "23.0.0".
  return std::string(rest.substr(0, rest.find('-')));
}

std::vector<fs::path> node_runtime_folders(const fs::path& tools_dir, std::string_view prefix,
                                           const host::HostProfile& profile) {
  std::vector<fs::path> out;
  // A listing that fails counts as an empty one, so callers cannot tell it from a folder without
  // runtimes.
  for (const fs::path& folder :
       sdk::node_folders(tools_dir, prefix).value_or(std::vector<fs::path>{}))
    if (path_exists(profile.node_executable(folder))) out.push_back(folder);
  return out;
}

std::optional<fs::path> newest_node_folder(const std::vector<fs::path>& folders) {
  std::optional<fs::path> kept;
  std::optional<SemVer> kept_version;
  for (const auto& folder : folders) {
    auto version = folder_version(folder);
    // For "node-vX", "node-v20.1.0", "node-v22.0.0" the first is kept for want of another, the
    // second replaces it because "X" does not parse, and the third wins as newer. kept_version
    // must change together with kept, even to none.
    const bool replaces =
        !kept || (version && (!kept_version || compare_semver(*version, *kept_version) > 0));
    if (!replaces) continue;
    kept = folder;
    kept_version = std::move(version);
  }
  return kept;
}

std::optional<std::string> local_node_version(const fs::path& tools_dir,
                                              const host::HostProfile& profile) {
  auto newest = newest_node_folder(node_runtime_folders(tools_dir, kNodeVersionPrefix, profile));
  if (!newest) return std::nullopt;
  return node_version_in_name(name_text(*newest));
}

std::optional<std::string> package_json_version(const fs::path& file) {
  auto bytes = host::read_file(file);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  auto doc = json::parse_strict(*bytes);
  if (!doc || doc->kind != json::Node::Kind::Object) return std::nullopt;
  const json::Node* version = doc->find("version");
  if (!version || version->kind != json::Node::Kind::String) return std::nullopt;
  // The text is not checked: an empty or odd version still counts as found and ends the search in
  // probe_installed_versions.
  return version->text;
}

// Looks at the current layout only, so it can return none where probe_installed_versions finds a
// version in an older place.
std::optional<std::string> read_package_version(const fs::path& tools_dir) {
  return package_json_version(tools_dir / kPackageJsonPlaces[0]);
}

InstalledVersions probe_installed_versions(const std::optional<fs::path>& tools_dir,
                                           const host::HostProfile& profile) {
  if (!tools_dir) {
    kUpgradeLog.warn("[cli-upgrade] get_tools_dir => None，未找到部署目录");
    return {};
  }
  const std::string shown = text::lossy_utf8(tools_dir->string());
  kUpgradeLog.info("[cli-upgrade] get_tools_dir => {}", shown);
  kUpgradeLog.info("[cli-upgrade] 探测已安装版本, tools_dir={}", shown);

  InstalledVersions v;
  v.node = local_node_version(*tools_dir, profile);
  // A file that exists but gives no version is passed over like a missing one, so a damaged
  // package.json does not hide an older one.
  for (const auto& place : kPackageJsonPlaces) {
    v.tidewick = package_json_version(*tools_dir / place);
    if (v.tidewick) break;
  }
  const fs::path old_package = *tools_dir / "tidewick" / "package";
  if (v.tidewick && is_dir(old_package / "node_modules") &&
      (is_file(old_package / "package-lock.json") ||
       is_file(old_package / "node_modules" / ".package-lock.json")))
    v.deps = v.tidewick;
  kUpgradeLog.info("[cli-upgrade] 探测结果: node={}, tidewick={}, deps={}", log_optional(v.node),
                   log_optional(v.tidewick), log_optional(v.deps));
  return v;
}

bool needs_update(const std::optional<std::string>& installed, std::string_view offered) {
  if (!installed) return true;
  // Equal texts are settled before parsing; otherwise an installed version that does not parse
  // would be offered again after every update.
  if (*installed == offered) return false;
  auto have = parse_semver(*installed);
  auto want = parse_semver(offered);
  if (!have || !want) return true;
  return compare_semver(*want, *have) > 0;
}

bool is_big_jump(const std::optional<std::string>& installed, std::string_view target) {
  if (!installed) return true;
  auto have = parse_semver(*installed);
  auto want = parse_semver(target);
  if (!have || !want) return true;
  // 1.4.2 to 1.5.0 is a big jump, 1.4.2 to 1.4.9 is not. Unlike needs_update there is no shortcut
  // for equal texts, so two equal versions that do not parse give true.
  return have->major != want->major || have->minor != want->minor;
}

}  // namespace tw::commands::upgrade
