/*
 * Turns the caller's wishes into a ready npm process: a checked version, a usable registry, a
 * Node.js binary and the npm that belongs to it. A bad version or a missing Node.js or npm is an
 * error, while an unusable registry only falls back to the default. Node.js is looked for at the
 * given path, then beside the install folder, then on the system's PATH. The install folder is
 * created before the anchor file and any registry credentials are written into it. Nothing is
 * started here; the caller spawns the process.
 */
#include "commands/deploy/npm_prep.h"

#include <system_error>
#include <vector>

#include "base/deploy_log.h"
#include "base/json.h"
#include "base/text.h"
#include "commands/deploy/npmrc.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/npm_locator.h"
#include "config/edition.h"
#include "platform/host/atomic_file.h"
#include "platform/host/process.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAnchor =
    "{\n"
    "  \"name\": \"tidewick-runtime\",\n"
    "  \"private\": true,\n"
    "  \"description\": \"Tidewick standard npm layout anchor\"\n"
    "}\n";

// Does not follow links: a link counts as present even when its target is gone. Used where an
// entry must not be overwritten and for the caller's own Node.js path.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

bool existing_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // links followed
}

// ASCII ranges spelled out, so the result does not depend on the locale. With no '/', ':', '@' or
// space, a version cannot turn "tidewick@..." into a path or an address.
bool is_version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
         c == '-' || c == '.' || c == '_';
}

bool is_ipv4_loopback(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    std::string_view part = host.substr(start, dot - start);
    // Three digits at most also keep `value` below 1000, so it cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    // After the last part this lands one past the end and stops the loop. A trailing dot lands
    // exactly on the end instead, giving an empty part that is refused.
    start = dot + 1;
  }
  return parts == 4;
}

// The host of an "http://" address (lower case) names this machine.
bool is_loopback_http(std::string_view lower) {
  std::string_view rest = lower.substr(std::string_view("http://").size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // Bracketed addresses are handled before the port is cut off, because they contain colons
  // themselves.
  if (!rest.empty() && rest[0] == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view v6 = rest.substr(1, close - 1);
    return v6 == "::1" || v6 == "0:0:0:0:0:0:0:1";
  }
  std::string_view host = rest.substr(0, rest.find(':'));
  return host == "localhost" || is_ipv4_loopback(host);
}

// Tried in this order within one folder, so on Windows node.exe is preferred to a script of the
// same name.
std::vector<std::string> node_suffixes(const host::HostProfile& profile) {
  if (profile.os == "windows") return {".exe", ".cmd", ".bat", ""};
  return {""};
}

// The Node.js deployed beside the prefix (<tools>/node-*, in name order).
std::optional<fs::path> node_beside_prefix(const fs::path& prefix,
                                           const host::HostProfile& profile) {
  auto folders = sdk::node_folders(prefix.parent_path());
  if (!folders) return std::nullopt;
  for (const auto& folder : *folders) {
    fs::path exe = profile.node_executable(folder);
    if (existing_file(exe)) return exe;
  }
  return std::nullopt;
}

}  // namespace

// Surrounding blanks are dropped and the trimmed text is returned; blanks inside it are refused.
Result<std::string> validate_version(std::string_view version) {
  std::string_view trimmed = text::trim(version);
  if (trimmed.empty())
    return err("缺少 Tidewick 版本号（标准布局安装需从 manifest 显式 pin 版本，拒绝安装 latest）");
  for (char c : trimmed)
    if (!is_version_char(c)) return err("非法的 Tidewick 版本号: " + std::string(trimmed));
  return std::string(trimmed);
}

// Expects text without surrounding blanks. https is taken for any host, plain http only for this
// machine. Invalid is decided before FileCdn, so an address that fails both tests is reported as
// Invalid.
RegistryVerdict judge_registry(std::string_view trimmed) {
  // Only for comparing: scheme and host ignore case, while the caller goes on using its own
  // spelling.
  const std::string lower = text::ascii_lower(trimmed);
  const bool https = lower.rfind("https://", 0) == 0;
  const bool http = lower.rfind("http://", 0) == 0;
  if (trimmed.empty() || !(https || (http && is_loopback_http(lower))))
    return RegistryVerdict::Invalid;
  // Credentials go into npm's configuration file, which takes single clean lines only.
  if (auto credentials = split_registry_credentials(trimmed)) {
    if (!is_writable_registry_url(trimmed)) return RegistryVerdict::Invalid;
    for (const auto& setting : credentials->settings)
      if (!is_writable_setting(setting)) return RegistryVerdict::Invalid;
  }
  // Searches the whole address, so the host's name in a path or in the user information is refused
  // as well.
  if (lower.find(edition::kFileCdnHost) != std::string::npos) return RegistryVerdict::FileCdn;
  return RegistryVerdict::Accepted;
}

std::string_view anchor_package_json() {
  return kAnchor;
}

Result<PreparedNpmInstall> prepare_npm_install(EventSink& app, const std::string& install_dir,
                                               const std::string& node_path,
                                               const std::string& version,
                                               const std::optional<std::string>& registry,
                                               const host::HostProfile& profile) {
  auto pinned = validate_version(version);
  if (!pinned) return err(pinned.error());

  // Stays in force unless a given registry is accepted: a bad one costs a log line, not the
  // install.
  std::string effective(kDefaultNpmRegistry);
  if (!registry) {
    emit_deploy_log(app, "使用默认官方 npm registry: " + effective);
  } else {
    const std::string trimmed(text::trim(*registry));
    switch (judge_registry(trimmed)) {
      case RegistryVerdict::Invalid:
        emit_deploy_log(app,
                        "⚠️ registry 非法（" + trimmed + "），回退官方源: " + effective);
        break;
      case RegistryVerdict::FileCdn:
        emit_deploy_log(
            app, "⚠️ 拒绝自建 CDN registry（" + trimmed + "），回退官方源: " + effective);
        break;
      case RegistryVerdict::Accepted:
        effective = trimmed;
        emit_deploy_log(app, "使用 P2-2 择优 registry: " + effective);
        break;
    }
  }

  fs::path node_exe;
  if (entry_exists(fs::path(node_path))) {
    node_exe = fs::path(node_path);
  } else if (auto deployed = node_beside_prefix(fs::path(install_dir), profile)) {
    // A run that found Node.js already deployed (an earlier, interrupted
    // deployment) installs none and names none: the deployed one is the
    // platform's, not whatever the system's PATH offers.
    node_exe = *deployed;
    const std::string shown = text::lossy_utf8(node_exe.string());
    emit_deploy_log(app, "使用已部署的 Node.js: " + shown);
  } else {
    emit_deploy_log_i18n(app, "指定的 node 路径不存在: " + node_path + "，尝试系统 PATH...",
                         "install.node_path_missing", json::Value{{"path", node_path}});
    auto path = host::process_path();
    if (!path) return err("未找到可用的 Node.js，无法执行 npm 安装");
    // Folders are the outer loop, so PATH order outranks the suffix: a node.cmd in an earlier
    // folder wins over a node.exe in a later one.
    for (const auto& dir : sdk::split_search_path(*path, profile)) {
      for (const auto& suffix : node_suffixes(profile)) {
        fs::path candidate = fs::path(dir) / ("node" + suffix);
        if (existing_file(candidate)) {
          node_exe = candidate;
          break;
        }
      }
      if (!node_exe.empty()) break;
    }
    if (node_exe.empty()) return err("未找到可用的 Node.js，无法执行 npm 安装");
    const std::string shown = text::lossy_utf8(node_exe.string());
    emit_deploy_log_i18n(app, "使用系统 Node.js: " + shown, "install.using_system_node",
                         json::Value{{"path", shown}});
  }

  const fs::path node_dir = node_exe.parent_path();
  // A bare name such as "node" has no folder part, and npm is located from that folder.
  if (node_dir.empty() || node_exe == node_exe.root_path())
    return err("无法解析 node 可执行文件所在目录");

  std::error_code ec;
  fs::create_directories(fs::path(install_dir), ec);
  if (ec) return err("创建安装目录失败: " + host::os_error_text(ec.value()));

  const fs::path anchor = fs::path(install_dir) / "package.json";
  // An existing package.json is left as it is. A failed write is only logged, since the install
  // can go on without the anchor.
  if (!entry_exists(anchor)) {
    if (auto written = host::write_file_atomic(anchor, kAnchor); !written)
      emit_deploy_log(app,
                      "⚠️ 写入锚定 package.json 失败（继续）: " + written.error());
  }

  // Credentials of the registry (user information or a token parameter) never
  // go on npm's command line, where every local user can read them: npm takes
  // them from the install folder's private .npmrc.
  if (auto credentials = split_registry_credentials(effective)) {
    const std::string npmrc = (fs::path(install_dir) / ".npmrc").string();
    // A setting that cannot be written ends the preparation, because npm would otherwise run
    // without the login its registry needs.
    for (const auto& setting : credentials->settings)
      if (auto written = write_npmrc_setting(npmrc, setting.key, setting.value); !written)
        return err(written.error());
    // From here on the address without credentials is used, both on the command line and in
    // `prepared.registry`, which the callers show in logs and errors.
    effective = credentials->url;
  }

  // npm is taken from the chosen Node.js folder and not from PATH, so the two belong together.
  auto npm = sdk::npm_command_for_node_dir(node_dir, profile);
  if (!npm) return err("未找到 npm-cli.js（Node.js 安装不完整），无法执行 npm 安装");

  PreparedNpmInstall prepared;
  prepared.package_arg = "tidewick@" + *pinned;
  prepared.registry = effective;
  prepared.process = std::move(*npm);
  prepared.process.args.emplace_back("install");
  prepared.process.args.push_back(prepared.package_arg);
  // "--no-save" and "--package-lock=false" keep npm from changing the anchor package.json or
  // writing a lock file. "--legacy-peer-deps" keeps peer dependencies from being installed or from
  // failing the run.
  prepared.process.args.insert(
      prepared.process.args.end(),
      {"--prefix", install_dir, "--registry", effective, "--omit=dev", "--no-save",
       "--package-lock=false", "--legacy-peer-deps", "--no-audit", "--no-fund"});
  prepared.process.cwd = fs::path(install_dir);
  // The chosen folder goes first on PATH, so lifecycle scripts that call `node` get the same one
  // that runs npm.
  prepared.process.env = host::environment_with_path(
      host::search_path_with_first(text::lossy_utf8(node_dir.string()),
                                   host::process_path().value_or(""), profile.path_list_separator));
  return prepared;
}

}  // namespace tw::commands::deploy
