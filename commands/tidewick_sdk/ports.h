#pragma once
// Host operations the Gateway commands and the clean-up of an old
// installation share: the owner of a listening port, the end of every
// Node.js process that runs from an installation, and the removal of a
// folder tree that resists a plain delete. None keeps state or emits events.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tw::sdk {

// The process listening on the TCP port for IPv4 clients (see
// host::find_listening_pid); nullopt means nothing listens. Never fails.
std::optional<std::uint32_t> find_listening_pid(std::uint16_t port);

// Ends (SIGKILL, with the process group it leads) every process named "node"
// or "node.exe" whose executable path contains `marker`, both compared in
// lower case. Processes whose executable cannot be read are passed over.
// Answers how many were ended; each is logged. Never fails.
std::uint32_t kill_node_processes_matching(std::string_view marker);

// True when `path` no longer exists afterwards: a plain removal of the tree
// (links removed, never followed), else a second pass that opens up
// write-protected folders bottom-up and removes again. Never fails.
bool force_remove_dir(const std::filesystem::path& path);

// The second pass of `force_remove_dir`: removes links as they are met, gives
// the owner write access where it lacks, descends into folders, then removes
// the tree. Errors: listing `path` or an entry in it failed, or the final removal.
Status clear_readonly_attributes(const std::filesystem::path& path);

}  // namespace tw::sdk
