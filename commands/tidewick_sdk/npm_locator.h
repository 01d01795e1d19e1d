#pragma once
// The npm command of a Node.js folder: its node executable running npm's own
// CLI script, for callers that add their arguments and settings.
#include <filesystem>
#include <optional>

#include "platform/host/host_profile.h"
#include "platform/host/process.h"

namespace tw::sdk {

// `dir` is the folder that holds the node executable (the one that goes on
// PATH). The answer's program is that node and its only argument npm's
// `npm-cli.js`; environment, folder and streams are the caller's to set.
// nullopt when either file is missing.
std::optional<host::SpawnRequest> npm_command_for_node_dir(
    const std::filesystem::path& dir, const host::HostProfile& profile = host::current_profile());

}  // namespace tw::sdk
