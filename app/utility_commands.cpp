/*
 * Implements the small commands that greet, list disks, find the home folder, open a folder and
 * write the clipboard. The functions take their host services as parameters, and the registration
 * at the end binds them to the services it was given. Commands that query disks or open a path are
 * registered as blocking, the others run directly on the calling thread.
 */
#include "app/utility_commands.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/json.h"
#include "base/text.h"
#include "platform/host/environment.h"

namespace tw::app {

std::string greet(const std::string& name) {
  // Built in one buffer: a name may be megabytes long.
  constexpr std::string_view head = "Hello, ";
  constexpr std::string_view tail = "! Welcome to Tidewick!";
  std::string out;
  out.reserve(head.size() + name.size() + tail.size());
  out.append(head).append(name).append(tail);
  return out;  // by name: returning append's reference would copy it all
}

std::string get_disk_info(const host::DiskLister& disks, const host::HostProfile& profile) {
  struct Entry {
    std::uint64_t free_bytes;
    std::string mount_point;
    std::uint64_t total_bytes;
  };
  std::vector<Entry> entries;
  for (const auto& d : disks.list()) {
    // Converted before the filter, so the profile judges the same text that goes into the JSON.
    std::string mount = text::lossy_utf8(d.mount_point);
    if (d.removable || !profile.listable_mount(mount)) continue;
    entries.push_back({d.free_bytes, std::move(mount), d.total_bytes});
  }
  // Stable, so mounts with equal free space keep the lister's order: free sizes 5, 9, 5 become 9,
  // then the first 5, then the second.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.free_bytes > b.free_bytes; });
  json::Record out = json::Record::array();
  for (auto& e : entries) {
    json::Record o;
    o["free_bytes"] = e.free_bytes;
    o["mount_point"] = e.mount_point;
    o["total_bytes"] = e.total_bytes;
    out.push_back(std::move(o));
  }
  return json::to_text(out);
}

Result<std::string> get_home_dir() {
  auto home = host::home_dir();
  if (!home) return err("Failed to get user home directory");
  return *home;
}

Status open_directory(host::Opener& opener, const std::string& path) {
  // The overload with an error code keeps a failed query from throwing; such a failure is reported
  // like a missing path.
  std::error_code ec;
  // Follows links, like a metadata query; an existing file passes as well.
  auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return err("Directory does not exist: " + path);
  return opener.open(path);
}

void write_clipboard_text(AppHandle& app, const std::string& text) {
  app.set_clipboard_text(text);
}

void register_utility_commands(cmd::CommandTable& table, UtilityServices s) {
  using cmd::Arg;
  using cmd::Mode;
  table.add("greet", Mode::Sync, &greet, Arg<std::string>("name"));
  // The lambda copies `s`, which is only three pointers: the struct may go out of scope after
  // registration, the services it points to may not.
  table.add_blocking("get_disk_info", Mode::Sync,
                     [s] { return get_disk_info(*s.disks, *s.profile); });
  table.add("get_home_dir", Mode::Sync, &get_home_dir);
  table.add_blocking(
      "open_directory", Mode::Sync,
      [s](const std::string& path) { return open_directory(*s.opener, path); },
      Arg<std::string>("path"));
  table.add(
      "write_clipboard_text", Mode::Sync,
      [](std::reference_wrapper<AppHandle> app, const std::string& text) {
        // The text is queued to the main thread, so the command can be answered before the
        // clipboard has changed.
        write_clipboard_text(app.get(), text);
      },
      cmd::App{}, Arg<std::string>("text"));
}

}  // namespace tw::app
