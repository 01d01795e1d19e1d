#pragma once
// Finds the deployed Node.js and the platform's entry script `tidewick.mjs`
// in the tools folder (falling back to a `node` on PATH), and builds the PATH
// that every child of the platform receives. Nothing is cached: each call
// looks at the disk afresh. Nothing fails: what is missing is nullopt.
//
// Layouts of the tools folder (names from the host profile):
//   <tools>/node-*/<node executable>       the unpacked Node.js folder
//   <tools>/node-*/bin/node                 the folder with a `bin` (Node.js folder = bin)
//   <tools>/tidewick/package/tidewick.mjs   a stand-alone deployment
//   <tools>/tidewick/node_modules/tidewick/tidewick.mjs   npm prefix `tidewick`
//   <global node_modules of Node.js>/tidewick/tidewick.mjs
// The "node-" folders are taken in name order, the first usable one wins.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/host_profile.h"

namespace tw::sdk {

// The deployed Node.js folder: the one that goes on PATH and holds the executable.
std::optional<std::filesystem::path> find_deployed_node_dir(
    const host::HostProfile& profile = host::current_profile());

// The first `node` executable reached through the program's PATH.
std::optional<std::filesystem::path> find_node_in_path(
    const host::HostProfile& profile = host::current_profile());

std::optional<std::filesystem::path> find_cli_entry(
    const host::HostProfile& profile = host::current_profile());

struct NodeAndEntry {
  std::filesystem::path node;   // Node.js executable
  std::filesystem::path entry;  // tidewick.mjs
};
// Both, or nullopt when either is missing.
std::optional<NodeAndEntry> resolve_node_and_entry(
    const host::HostProfile& profile = host::current_profile());

// The deployed Node.js folder, the separator and the program's PATH (the
// folder first even when PATH already holds it); PATH unchanged without one.
std::string build_path_env(const host::HostProfile& profile = host::current_profile());

// Where the command shim belongs: the deployed Node.js folder (flag true),
// else `bin` next to the tools folder (flag false), else nullopt.
std::optional<std::pair<std::filesystem::path, bool>> resolve_cli_bin_dir(
    const host::HostProfile& profile = host::current_profile());
// The error of the commands that need that folder when there is none.
inline constexpr std::string_view kNoCliBinDirError = "找不到安装目录，请确认 Tidewick 已完成部署";

// True when an entry script is found; Node.js is not looked for.
bool is_tidewick_deployed(const host::HostProfile& profile = host::current_profile());

// The real folders (links are passed over) of `tools` whose names begin with
// `prefix`, in name order so that every file system gives the same choice;
// nullopt when `tools` is no folder or cannot be listed.
std::optional<std::vector<std::filesystem::path>> node_folders(const std::filesystem::path& tools,
                                                               std::string_view prefix = "node-");

// `node` with the profile's executable suffix, inside `dir`.
std::filesystem::path node_executable_in(const std::filesystem::path& dir,
                                         const host::HostProfile& profile);

// The search path split into folders by the profile's rules (Windows: ";"
// with double-quoted stretches; Linux: ":").
std::vector<std::string> split_search_path(const std::string& value,
                                           const host::HostProfile& profile);

}  // namespace tw::sdk
