#pragma once
// The system's version text: VERSION_ID of os-release (e.g. "12" on Debian 12).
#include <optional>
#include <string>
#include <string_view>

namespace tw::host {

// VERSION_ID of the first readable file of /etc/os-release and /usr/lib/os-release;
// nullopt when neither gives one.
std::optional<std::string> os_version_id();

// VERSION_ID of an os-release text, its quotes removed; nullopt when absent or empty.
std::optional<std::string> os_version_id_of(std::string_view os_release_text);

}  // namespace tw::host
