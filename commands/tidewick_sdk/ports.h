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

// The platform's own processes and their end: see own_processes.h (the one
// rule for which processes a stop or a clean-up may signal).

// True when `path` no longer exists afterwards: a plain removal of the tree
// (links removed, never followed), else a second pass that opens up
// write-protected folders bottom-up and removes again. A `path` that is
// itself a link is removed as a link or not at all: nothing behind it is
// ever touched. Given `within` (the installation), nothing is removed when a
// folder on the way from it to `path` is a link leading out of it. Never fails.
bool force_remove_dir(const std::filesystem::path& path,
                      const std::optional<std::filesystem::path>& within = std::nullopt);

// The second pass of `force_remove_dir` (contained_paths.h's removal with
// folders opened up). Errors: an entry or `path` itself could not go.
Status clear_readonly_attributes(const std::filesystem::path& path);

}  // namespace tw::sdk
