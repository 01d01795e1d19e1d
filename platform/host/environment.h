#pragma once
// Environment variables and the user's folders.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tw::host {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_var(std::string_view name);

// HOME when set and valid UTF-8 (even empty), else USERPROFILE; nullopt when neither.
std::optional<std::string> home_dir();

// The folder a variable's value names. An empty or relative value names none:
// joined, it would put files in whatever folder the program happens to run in.
std::optional<std::filesystem::path> absolute_folder(const std::optional<std::string>& value);
// home_dir() as a folder to put files in: absolute, else none.
std::optional<std::filesystem::path> home_folder();

// The folders below follow the XDG rules: the variable when it names an
// absolute folder, else the fallback in home_folder(); none without either.

// The counterpart of the local application-data folder: $XDG_STATE_HOME, else
// ~/.local/state. Program logs live in "<this>/<identifier>/logs".
std::optional<std::filesystem::path> local_data_dir();
// The counterpart of the roaming application-data folder: $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> config_dir();
// The counterpart of the user's temporary folder: $XDG_CACHE_HOME, else ~/.cache
// (per user, unlike the shared /tmp).
std::optional<std::filesystem::path> cache_dir();
// The program's own data folder (the shell's per-application data folder):
// the identifier's folder in $XDG_DATA_HOME, else in ~/.local/share. Nothing
// is created. Fails with a description when neither names a folder.
Result<std::filesystem::path> app_data_dir();
// $XDG_RUNTIME_DIR when set and owner-only, else nullopt.
std::optional<std::filesystem::path> runtime_dir();
// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();

}  // namespace tw::host
