#pragma once
// Whole-file reads that tell a missing file from an unreadable one, and
// folder creation with a chosen mode (atomic writes: atomic_file.h).
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tw::host {

struct FileError {
  int code = 0;      // errno, or 0 when the cause is not an OS error
  std::string text;  // "<strerror text> (os error <code>)"
  bool not_found = false;
};

// The whole file as bytes.
Result<std::string, FileError> read_file(const std::filesystem::path& path);

// Creates `dir` with every missing parent; the folders created here get
// `mode` (parents that already exist are left as they are).
Result<void, FileError> make_directories(const std::filesystem::path& dir, unsigned mode = 0700);

}  // namespace tw::host
