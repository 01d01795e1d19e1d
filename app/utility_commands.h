#pragma once
// The small inline commands of the dispatcher: greet, get_disk_info,
// get_home_dir and open_directory.
#include <string>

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

struct UtilityServices {
  const host::DiskLister* disks;
  const host::HostProfile* profile;
  host::Opener* opener;
};

void register_utility_commands(cmd::CommandTable& table, UtilityServices services);

}  // namespace tw::app
