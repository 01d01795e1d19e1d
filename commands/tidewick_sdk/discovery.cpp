/*
 * Searches the tools folder for an unpacked Node.js and for the entry script, and turns to the
 * process's search path only for the Node.js executable. The tools folder comes from
 * get_tools_dir, and node_in decides whether one candidate folder is usable. Finding the
 * executable, building PATH and choosing the shim folder all go through find_deployed_node, so
 * they agree as long as the disk stays unchanged between calls. The entry lookup tries two places
 * below the tools folder before it needs a Node.js folder at all. No state is kept here, so the
 * functions can be called in any order.
 */
#include "commands/tidewick_sdk/discovery.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "commands/tidewick_sdk/install_config.h"
#include "commands/tidewick_sdk/log_targets.h"
#include "platform/host/process.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNodeDirPrefix = "node-";
constexpr std::string_view kNodeName = "node";
constexpr std::string_view kPlatformDir = "tidewick";
constexpr std::string_view kEntryName = "tidewick.mjs";

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);  // follows links; an error counts as absent
}

using text::shown;

// Trace lines are rare enough that they need no formatting helper of their own.
void trace(const std::string& message) {
  if (log::enabled(log::Level::Trace, kDiscoveryLog.name()))
    log::write(log::Level::Trace, kDiscoveryLog.name(), message);
}

// The Node.js folder that a "node-" folder stands for, and the npm global
// modules folder that belongs to it.
struct DeployedNode {
  fs::path dir;
  fs::path modules;
};

std::optional<DeployedNode> node_in(const fs::path& entry, const host::HostProfile& profile) {
  if (path_exists(profile.node_executable(entry))) {
    return DeployedNode{profile.node_bin_dir(entry), profile.global_modules_dir(entry)};
  }
  // The second layout is tried only when the profile's own place holds no executable. It looks for
  // plain "node" without the profile's suffix, and takes the modules folder from inside bin.
  fs::path bin = entry / "bin";
  if (path_exists(bin / kNodeName)) return DeployedNode{bin, bin / "node_modules"};
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<fs::path>> node_folders(const fs::path& tools, std::string_view prefix) {
  std::error_code ec;
  if (!fs::is_directory(tools, ec)) return std::nullopt;
  fs::directory_iterator it(tools, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> out;
  // The iterator's own error ends the loop, and the names gathered up to then are still returned;
  // nullopt is kept for a folder that could not be opened at all.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = text::lossy_utf8(it->path().filename().string());
    std::error_code sec;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "node-v20" passes and "my-node-v20" does not. symlink_status looks at the link itself, so a
    // link to a folder is not of type directory.
    if (name.rfind(prefix, 0) == 0 && it->symlink_status(sec).type() == fs::file_type::directory)
      out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

std::optional<DeployedNode> find_deployed_node(const host::HostProfile& profile) {
  auto tools = get_tools_dir();
  if (!tools) return std::nullopt;
  std::vector<fs::path> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(*tools, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = text::lossy_utf8(it->path().filename().string());
    if (name.rfind(kNodeDirPrefix, 0) != 0) continue;
    std::error_code dec;
    // Unlike node_folders, this test follows links, so a link to a Node.js folder is a candidate
    // here. An entry that cannot be examined is skipped without ending the search.
    if (!it->is_directory(dec)) continue;
    candidates.push_back(it->path());
  }
  // Name order, so that the choice among several Node.js folders is the same on every run.
  std::sort(candidates.begin(), candidates.end());
  // The order is that of text, not of version numbers: "node-v10" comes before "node-v9". A folder
  // in which node_in finds no executable is passed over and the next one is tried.
  for (const auto& c : candidates) {
    if (auto found = node_in(c, profile)) {
      kDiscoveryLog.debug("[discovery] 已部署 Node.js 目录: {}", shown(found->dir));
      return found;
    }
  }
  trace("[discovery] 未找到已部署的 Node.js (tools_dir=" + shown(*tools) + ")");
  return std::nullopt;
}

}  // namespace

fs::path node_executable_in(const fs::path& dir, const host::HostProfile& profile) {
  return dir / (std::string(kNodeName) + profile.exe_suffix);
}

// Walks the text once, collecting characters until a separator outside quotes. With ";" the value
// "C:\a;b";C:\c gives C:\a;b and C:\c, the quotes themselves being dropped. Empty stretches are
// kept: with ":" the value a::b gives three entries, and an empty value gives one empty entry.
std::vector<std::string> split_search_path(const std::string& value,
                                           const host::HostProfile& profile) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  // The separator stands for the platform here: with any other separator a double quote is an
  // ordinary character of a folder name and must be kept.
  const bool windows_quotes = profile.path_list_separator == ';';
  for (char c : value) {
    if (windows_quotes && c == '"') {
      quoted = !quoted;
    } else if (c == profile.path_list_separator && !quoted) {
      out.push_back(std::move(cur));
      // A moved-from string has unspecified content, so it must be cleared before the next entry
      // is collected.
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last entry has no separator after it, so it is added here. An unclosed quote makes
  // everything up to the end one entry.
  out.push_back(std::move(cur));
  return out;
}

std::optional<fs::path> find_deployed_node_dir(const host::HostProfile& profile) {
  auto found = find_deployed_node(profile);
  if (!found) return std::nullopt;
  return found->dir;
}

std::optional<fs::path> find_node_in_path(const host::HostProfile& profile) {
  auto path = host::process_path();
  if (!path) return std::nullopt;
  for (const auto& entry : split_search_path(*path, profile)) {
    fs::path candidate = node_executable_in(entry, profile);
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_cli_entry(const host::HostProfile& profile) {
  if (auto tools = get_tools_dir()) {
    fs::path standalone = *tools / kPlatformDir / "package" / kEntryName;
    if (path_exists(standalone)) {
      kDiscoveryLog.debug("[discovery] 找到独立部署的 tidewick.mjs: {}", shown(standalone));
      return standalone;
    }
    trace("[discovery] 独立部署路径不存在: " + shown(standalone));
    fs::path npm_layout = *tools / kPlatformDir / "node_modules" / kPlatformDir / kEntryName;
    if (path_exists(npm_layout)) {
      kDiscoveryLog.debug("[discovery] 找到标准 npm 布局的 tidewick.mjs: {}", shown(npm_layout));
      return npm_layout;
    }
  }
  // Reached when neither place below the tools folder holds the script. Without a tools folder
  // this gives nullopt too, because find_deployed_node starts from the same folder.
  auto node = find_deployed_node(profile);
  if (!node) return std::nullopt;
  fs::path global = node->modules / kPlatformDir / kEntryName;
  if (path_exists(global)) return global;
  return std::nullopt;
}

std::optional<NodeAndEntry> resolve_node_and_entry(const host::HostProfile& profile) {
  std::optional<fs::path> node;
  if (auto dir = find_deployed_node_dir(profile)) {
    fs::path exe = node_executable_in(*dir, profile);
    // node_in may have accepted the folder because of a "node" without suffix, so the name with
    // the profile's suffix is checked again. When it is absent, the search path gets its turn.
    if (path_exists(exe)) {
      kDiscoveryLog.debug("[discovery] 使用已部署的 node: {}", shown(exe));
      node = exe;
    }
  }
  if (!node) {
    node = find_node_in_path(profile);
    if (node) {
      kDiscoveryLog.debug("[discovery] 使用系统 PATH 中的 node: {}", shown(*node));
    } else {
      kDiscoveryLog.warn("[discovery] 未找到任何可用的 node 可执行文件");
    }
  }
  // Looked up even when no executable was found, so that the warning below can report the state of
  // both halves.
  auto entry = find_cli_entry(profile);
  if (!node || !entry) {
    kDiscoveryLog.warn("[discovery] tidewick 入口不完整: node={}, mjs={}",
                       node ? shown(*node) : std::string("<未找到>"),
                       entry ? shown(*entry) : std::string("<未找到>"));
    return std::nullopt;
  }
  return NodeAndEntry{*node, *entry};
}

std::string build_path_env(const host::HostProfile& profile) {
  // An unset PATH is treated as an empty one, so the result is then empty or built from the
  // deployed folder alone.
  std::string path = host::process_path().value_or("");
  auto dir = find_deployed_node_dir(profile);
  if (!dir) return path;
  return host::search_path_with_first(shown(*dir), path, profile.path_list_separator);
}

std::optional<std::pair<fs::path, bool>> resolve_cli_bin_dir(const host::HostProfile& profile) {
  if (auto dir = find_deployed_node_dir(profile)) return std::make_pair(*dir, true);
  auto tools = get_tools_dir();
  if (!tools) return std::nullopt;
  fs::path parent = tools->parent_path();
  // A relative path of one part, such as "tools", has an empty parent. Stopping here keeps the
  // answer from becoming a "bin" relative to the current folder. Otherwise /opt/x/tools gives
  // /opt/x/bin, which is not checked for existence.
  if (parent.empty()) return std::nullopt;
  return std::make_pair(parent / "bin", false);
}

bool is_tidewick_deployed(const host::HostProfile& profile) {
  return find_cli_entry(profile).has_value();
}

}  // namespace tw::sdk
