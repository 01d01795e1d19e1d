#pragma once
// What the page may hand to the system's default handler through
// "plugin:shell|open": web and mail addresses only. Files and folders are
// opened through the `open_directory` command, which checks the path first.
#include <string_view>

#include "base/result.h"

namespace tw::shell {

// Accepts an address whose scheme is http, https or mailto (in any letter
// case); anything else fails with a text that names the target.
Status check_open_target(std::string_view target);

}  // namespace tw::shell
