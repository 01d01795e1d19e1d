#pragma once
// Unpacks a Node.js archive into a folder without ever writing outside it.
// The entries land first in a fresh hidden folder inside the target and are
// moved into place only when the whole archive unpacked cleanly, so a broken
// or hostile archive leaves the target as it was.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tw::commands::deploy {

enum class ArchiveKind { Zip, TarGz, TarXz, TarZst };

// By the end of the path, byte for byte and case-sensitively: ".zip", ".tar.gz"
// or ".tgz", ".tar.xz", ".tar.zst". The contents are not looked at.
std::optional<ArchiveKind> archive_kind_of(std::string_view path);

// "zip", "tar.gz", "tar.xz", "tar.zst": the word used in progress lines and errors.
std::string_view archive_label(ArchiveKind kind);

// Unpacks `archive` into the existing folder `target`; entries already there
// under the same top-level names are replaced. Gives the top-level paths the
// archive created. Errors start with "Failed to open file: ", "Failed to read
// zip: ", "Failed to extract zip: " or "Failed to extract <label>: ".
//
// Rules: tar names lose a leading drive letter and root; tar entries with a
// ".." step are skipped; a zip entry whose name is not a plain relative path
// fails the archive. Symbolic links must point inside the unpacked tree and
// hard links must name a regular file unpacked before them, or the archive
// fails. Devices, pipes and sockets are skipped. Files keep their permission
// bits without set-user-ID, set-group-ID and sticky bits; the owner can always
// read and write them.
Result<std::vector<std::filesystem::path>> extract_archive(const std::filesystem::path& archive,
                                                           ArchiveKind kind,
                                                           const std::filesystem::path& target);

}  // namespace tw::commands::deploy
