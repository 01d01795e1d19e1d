#pragma once
// Read-only looks at the `node_modules` folder that npm fills: the package
// count with the most recently changed package (progress), and a short
// diagnosis of the layout after an install. Neither ever fails its caller.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/events.h"

namespace tw::commands::deploy {

struct PackageCount {
  std::uint32_t count = 0;
  std::optional<std::string> newest;  // "@scope/name" for scoped packages
};

// Lists only `node_modules` and its "@" scope folders; never opens a file.
PackageCount count_installed_packages(const std::filesystem::path& node_modules);

// "deploy:log" lines: the package count at the top level and in scopes, and
// whether the dependencies declared by the plug-ins in dist/extensions exist.
void diagnose_npm_layout(EventSink& app, const std::filesystem::path& install_dir,
                         const std::string& label);

}  // namespace tw::commands::deploy
