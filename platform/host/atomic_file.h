#pragma once
// Whole-file replacement that never leaves a half-written file: the text goes
// into a temporary file in the same folder, is flushed to disk, and is then
// renamed over the target. An existing target keeps its permission bits. A
// write that is killed leaves at most its one temporary file, and the next
// write of the same target removes it. A target that is a symbolic link
// (dotfiles kept in a repository) stays a link: the file it points to is the
// one replaced.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tw::host {

// `new_file_mode` applies when the target does not exist yet. The error is
// the system's description.
Status write_file_atomic(const std::filesystem::path& target, std::string_view content,
                         std::filesystem::perms new_file_mode = std::filesystem::perms(0644));

// The same for a file that holds keys or tokens: it is 0600 afterwards,
// also when it existed with a wider mode.
Status write_private_file_atomic(const std::filesystem::path& target, std::string_view content);

}  // namespace tw::host
