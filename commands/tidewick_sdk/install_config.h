#pragma once
// The install record `install_config.json` in `.tidewick` (the folder the
// user chose for Node.js and the platform) and the tools folder derived from it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tw::sdk {

inline constexpr std::string_view kInstallConfigFileName = "install_config.json";
// The default install folder in the home folder.
inline constexpr std::string_view kDefaultInstallDirName = "kzqtidewick";

// The stored `install_path` (also when empty); nullopt for a missing,
// unreadable or malformed record or a non-string entry.
std::optional<std::string> read_install_path();

// Replaces the record whole with {"install_path": path}, atomically. Errors:
// "Failed to get HOME directory", "Failed to create config directory: <cause>",
// "Failed to write config: <cause>".
Status write_install_path(std::string_view path);

// <install path>/tools when it is a folder, else <home>/kzqtidewick/tools when
// that is one, else nullopt.
std::optional<std::filesystem::path> get_tools_dir();

}  // namespace tw::sdk
