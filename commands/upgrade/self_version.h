#pragma once
// What the page needs to judge an offered version of this program: its own
// version, the platform it runs on, and the numeric comparison of two versions.
#include <string>
#include <string_view>

#include "platform/host/host_profile.h"

namespace tw::commands::upgrade {

// get_app_version: the version the start-up log shows.
std::string get_app_version();

// get_platform_key: the operating-system word and the architecture, "linux-x64".
std::string get_platform_key(const host::HostProfile& profile = host::current_profile());

// compare_versions: 1, 0 or -1, comparing the dot-separated parts as unsigned
// numbers; a part that is no number ("beta", "", "-1", too large) counts as
// 0, and a missing part as 0 too ("1.2" equals "1.2.0").
int compare_versions(std::string_view a, std::string_view b);

}  // namespace tw::commands::upgrade
