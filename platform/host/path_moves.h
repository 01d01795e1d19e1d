#pragma once
// Renames that never overwrite by accident, for putting prepared entries into
// place and taking them back.
#include <filesystem>

#include "base/result.h"
#include "platform/host/files.h"

namespace tw::host {

// Renames `from` to `to`; fails (EEXIST) when `to` exists in any form.
Result<void, FileError> rename_no_replace(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Swaps the two existing entries `a` and `b` (of any kinds) in one step.
Result<void, FileError> exchange_paths(const std::filesystem::path& a,
                                       const std::filesystem::path& b);

}  // namespace tw::host
