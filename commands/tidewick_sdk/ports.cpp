#include "commands/tidewick_sdk/ports.h"

#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "platform/host/port_owner.h"
#include "platform/host/process_info.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

// The clean-up of an old installation owns these lines, whoever calls.
constexpr log::Target kCleanupLog{"tidewick_app_lib::commands::cleanup"};

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  auto s = fs::symlink_status(p, ec);
  return !ec && s.type() != fs::file_type::not_found;
}

bool remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  return !ec;
}

}  // namespace

std::optional<std::uint32_t> find_listening_pid(std::uint16_t port) {
  return host::find_listening_pid(port);
}

std::uint32_t kill_node_processes_matching(std::string_view marker) {
  const std::string wanted = text::ascii_lower(marker);
  std::uint32_t count = 0;
  for (const auto& p : host::list_processes()) {
    // Told by the executable's file, not by the command name, which a Node.js
    // program changes when it sets its title.
    if (!p.exe_path) continue;
    std::string exe = text::ascii_lower(text::lossy_utf8(*p.exe_path));
    std::string name = fs::path(exe).filename().string();
    if (name != "node.exe" && name != "node") continue;
    if (exe.find(wanted) == std::string::npos) continue;
    if (host::kill_process(p.pid)) {
      ++count;
      kCleanupLog.info("[cleanup] 已终止进程 PID={} ({})", p.pid, exe);
    } else {
      kCleanupLog.warn("[cleanup] 终止进程 PID={} 失败", p.pid);
    }
  }
  return count;
}

bool force_remove_dir(const fs::path& path) {
  if (!exists_no_follow(path)) return true;
  if (remove_tree(path)) return true;
  (void)clear_readonly_attributes(path);
  return !exists_no_follow(path);
}

Status clear_readonly_attributes(const fs::path& path) {
  // A folder without owner write (or search) permission keeps its entries
  // from being removed: that is what the pass opens up.
  constexpr auto kOwnerAll = fs::perms::owner_all;
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (!ec && fs::is_directory(st) && (st.permissions() & kOwnerAll) != kOwnerAll)
    fs::permissions(path, kOwnerAll, fs::perm_options::add, ec);

  fs::directory_iterator it(path, ec);
  if (ec) return err(ec.message());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return err(ec.message());
    const fs::path entry = it->path();
    std::error_code entry_ec;
    auto s = fs::symlink_status(entry, entry_ec);
    if (entry_ec) continue;
    if (fs::is_symlink(s)) {
      std::error_code ignored;
      fs::remove(entry, ignored);  // the link itself; its target is never touched
      continue;
    }
    if (fs::is_directory(s)) {
      auto inner = clear_readonly_attributes(entry);
      if (!inner) return inner;
    } else if ((s.permissions() & fs::perms::owner_write) == fs::perms::none) {
      std::error_code ignored;
      fs::permissions(entry, fs::perms::owner_write, fs::perm_options::add, ignored);
    }
  }
  if (ec) return err(ec.message());
  std::error_code rm;
  fs::remove_all(path, rm);
  if (rm) return err(rm.message());
  return {};
}

}  // namespace tw::sdk
