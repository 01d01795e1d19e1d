#pragma once
// The counterpart of telling every window that the user's environment
// changed: new login sessions take their environment from
// ~/.config/environment.d, so the user's search path additions are written
// to "<identifier>.conf" there. Running programs keep their environment, as
// on the other system a program that ignores the notice does.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tw::host {

// "<config folder>/environment.d/<identifier>.conf"; nullopt without a home folder.
std::optional<std::filesystem::path> session_environment_file();

// Rewrites `file` so that PATH of new sessions ends with the entries of
// `user_path` (separated by `separator`). Entries that are not absolute, or
// that hold characters the file's syntax would read as quoting, escapes or
// expansions, are left out rather than written in a form that means
// something else. Without entries the file is removed.
Status publish_user_path(const std::filesystem::path& file, std::string_view user_path,
                         char separator = ':');

}  // namespace tw::host
