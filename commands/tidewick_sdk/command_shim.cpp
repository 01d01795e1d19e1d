#include "commands/tidewick_sdk/command_shim.h"

#include <system_error>

#include "base/text.h"
#include "commands/tidewick_sdk/command_line.h"
#include "commands/tidewick_sdk/contained_paths.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/own_processes.h"
#include "platform/host/atomic_file.h"
#include "platform/host/files.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

bool windows(const host::HostProfile& profile) {
  return profile.os == "windows";
}

// The installation the shim belongs to: nothing is written or removed
// through a link that leads out of it.
fs::path installation_of(const fs::path& dir) {
  if (auto tools = own_tools_dir(); tools && path_inside(dir, tools->parent_path()))
    return tools->parent_path();
  return dir;
}

}  // namespace

std::string shim_file_name(const host::HostProfile& profile) {
  return windows(profile) ? "tidewick.cmd" : "tidewick";
}

std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

std::string shim_text(const fs::path& entry, bool node_is_local, const host::HostProfile& profile) {
  const std::string entry_text = text::lossy_utf8(entry.string());
  if (windows(profile)) {
    std::string node = node_is_local ? "\"%~dp0node.exe\"" : "node";
    return "@echo off\r\n" + node + " " + std::string(kNodeQuietFlag) + " \"" + entry_text +
           "\" %*\r\n";
  }
  // The node beside the script wherever the folder is, as "%~dp0" does.
  std::string node = node_is_local ? "\"$(dirname -- \"$0\")/node\"" : "node";
  return "#!/bin/sh\nexec " + node + " " + std::string(kNodeQuietFlag) + " " +
         shell_quote(entry_text) + " \"$@\"\n";
}

Status write_cli_shim(const fs::path& dir, bool node_is_local, const host::HostProfile& profile) {
  auto entry = find_cli_entry(profile);
  if (!entry) return err("找不到 tidewick.mjs，请确认 Tidewick 已完成部署");
  auto made = host::make_directories(dir, 0755);
  if (!made) return err("创建脚本目录失败: " + made.error().text);
  const std::string name = shim_file_name(profile);
  const fs::path target = dir / name;
  const auto mode = windows(profile) ? fs::perms(0644) : fs::perms(0755);
  // npm's own `bin/tidewick` is a link to the package's entry script: it is
  // replaced by the shim, never written through.
  auto written = write_file_no_follow(target, shim_text(*entry, node_is_local, profile), mode,
                                      installation_of(dir));
  if (!written) return err("写入 " + name + " 失败: " + written.error());
  if (!windows(profile)) {
    // A shim left by an older deployment may lack the run bit, which the
    // replacement would otherwise keep.
    std::error_code ec;
    fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) return err("写入 " + name + " 失败: " + ec.message());
  }
  return {};
}

Status remove_cli_shim(const fs::path& dir, const host::HostProfile& profile) {
  const fs::path target = dir / shim_file_name(profile);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) return {};
  if (auto removed = remove_no_follow(target, installation_of(dir)); !removed)
    return err("删除 tidewick 脚本失败: " + removed.error());
  return {};
}

}  // namespace tw::sdk
