#pragma once
// Node.js archive install: unpacks the archive into the tools folder, finds
// the binary it brought and removes every other Node.js folder beside it.
#include <string>

#include "base/command_table.h"
#include "base/events.h"
#include "base/result.h"
#include "commands/deploy/install_result.h"

namespace tw::commands::deploy {

inline constexpr const char* kNodeNotFound = "Extraction succeeded but node binary not found";

// Unpacks `archive_path` (".zip", ".tar.gz", ".tgz", ".tar.xz", ".tar.zst")
// into `install_dir` with "deploy:log" lines. Only the archive's own Node.js
// folders (top-level "node-" folders holding a binary) may be merged into
// same-named folders of `install_dir`; any other top-level name that exists
// there already fails the install, changing nothing. The binary reported is
// always one this archive brought, inside `install_dir`.
Result<InstallResult> extract_node_archive(EventSink& app, const std::string& archive_path,
                                           const std::string& install_dir);

// Removes every "node-" folder of `dir` except the one holding `node_exe`.
// Failures are logged and swallowed.
void remove_old_node_dirs(const std::string& dir, const std::string& node_exe);

// silent_install_node.
void register_node_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
