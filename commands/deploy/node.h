#pragma once
// Node.js archive install: unpacks the archive into the tools folder, finds
// the binary it brought and removes every other Node.js folder beside it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/command_table.h"
#include "base/events.h"
#include "base/result.h"
#include "commands/deploy/install_result.h"

namespace tw::commands::deploy {

inline constexpr const char* kNodeNotFound = "Extraction succeeded but node binary not found";

// Unpacks `archive_path` (".zip", ".tar.gz", ".tgz", ".tar.xz", ".tar.zst")
// into `install_dir` with "deploy:log" lines. A binary in a folder that this
// archive created is preferred over one in an older folder.
Result<InstallResult> extract_node_archive(EventSink& app, const std::string& archive_path,
                                           const std::string& install_dir);

// The Node.js binary in one of the "node-" folders of `dir`: "bin/node" first,
// then "node.exe". Folders in `preferred` are tried first, in their order,
// then the listing.
std::optional<std::string> find_node_exe(const std::string& dir,
                                         const std::vector<std::filesystem::path>& preferred = {});

// Removes every "node-" folder of `dir` except the one holding `node_exe`.
// Failures are logged and swallowed.
void remove_old_node_dirs(const std::string& dir, const std::string& node_exe);

// silent_install_node.
void register_node_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
