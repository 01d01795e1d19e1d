#pragma once
// The small inline commands of the dispatcher: greet, get_disk_info,
// get_home_dir, open_directory and write_clipboard_text.
#include <string>

#include "base/app_handle.h"
#include "base/command_table.h"
#include "base/result.h"
#include "platform/host/disks.h"
#include "platform/host/host_profile.h"
#include "platform/host/opener.h"

namespace tw::app {

std::string greet(const std::string& name);
// A compact JSON array of {free_bytes, mount_point, total_bytes}, most free
// space first; removable volumes and mounts the profile does not list are left out.
std::string get_disk_info(const host::DiskLister& disks, const host::HostProfile& profile);
Result<std::string> get_home_dir();
Status open_directory(host::Opener& opener, const std::string& path);
// The page's clipboard write when its user gesture has run out (WebKitGTK
// then refuses the page's own): the text goes to the system clipboard.
void write_clipboard_text(AppHandle& app, const std::string& text);

struct UtilityServices {
  const host::DiskLister* disks;
  const host::HostProfile* profile;
  host::Opener* opener;
};

void register_utility_commands(cmd::CommandTable& table, UtilityServices services);

}  // namespace tw::app
