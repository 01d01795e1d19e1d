#pragma once
// What is installed under the tools folder: the Node.js version from the
// runtime folders' names, the platform's version from its package.json, and
// the two version tests that decide updates.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_profile.h"

namespace tw::commands::upgrade {

struct InstalledVersions {
  std::optional<std::string> node;
  std::optional<std::string> tidewick;
  // The old layout's dependency tree: the platform's version when that tree
  // is complete, else none. Only logged.
  std::optional<std::string> deps;
};

// Probes the tools folder of the install record (none: nothing is installed).
InstalledVersions probe_installed_versions(
    const std::optional<std::filesystem::path>& tools_dir,
    const host::HostProfile& profile = host::current_profile());

// The version written in a Node.js folder or archive name: the text after
// "node-v" up to the next "-" (or the end). None when the name does not
// begin with "node-v"; the text is not checked.
std::optional<std::string> node_version_in_name(std::string_view name);

// The runtime folders of the tools folder: real folders (links are passed
// over) whose names begin with `prefix` and that hold a Node.js executable,
// in name order so that the choice below is the same on every file system.
std::vector<std::filesystem::path> node_runtime_folders(const std::filesystem::path& tools_dir,
                                                        std::string_view prefix,
                                                        const host::HostProfile& profile);

// Of `folders`, the first one is kept unless a later one carries a version
// in its name that parses and is newer, or the kept one carries none that
// parses. Equal versions keep the earlier folder.
std::optional<std::filesystem::path> newest_node_folder(
    const std::vector<std::filesystem::path>& folders);

// The version in the name of the newest "node-v" runtime folder (which may
// not parse, when no other folder's does).
std::optional<std::string> local_node_version(
    const std::filesystem::path& tools_dir,
    const host::HostProfile& profile = host::current_profile());

// "version" of tidewick/node_modules/tidewick/package.json in the tools folder.
std::optional<std::string> read_package_version(const std::filesystem::path& tools_dir);

// The string member "version" of a package.json: none for a missing or
// unreadable file, text that is not UTF-8 or not JSON (a byte-order mark
// included), a top level that is no object, or a "version" that is no string.
std::optional<std::string> package_json_version(const std::filesystem::path& file);

// True without an installed version, when the texts differ and either does
// not parse, or when the offered version is newer. Never a downgrade.
bool needs_update(const std::optional<std::string>& installed, std::string_view offered);

// True without an installed version, when either does not parse, or when
// major or minor differ in either direction.
bool is_big_jump(const std::optional<std::string>& installed, std::string_view target);

}  // namespace tw::commands::upgrade
