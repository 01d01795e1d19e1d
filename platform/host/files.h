#pragma once
// Whole-file reads that tell a missing file from an unreadable one, appends,
// removal, folder creation with a chosen mode, and the advisory lock beside a
// file that serialises its edits across processes (atomic writes: atomic_file.h).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tw::host {

struct FileError {
  int code = 0;      // errno, or 0 when the cause is not an OS error
  std::string text;  // "<strerror text> (os error <code>)", or the refusal
  bool not_found = false;
};

// What a whole-file read holds at most unless its caller says otherwise.
inline constexpr std::size_t kFileReadLimit = 16 * 1024 * 1024;

// A regular file (links followed) opened for reading, as a descriptor the
// caller closes. Never waits: a FIFO, socket or device is refused with "not
// a regular file", a folder with EISDIR, both judged on what was opened.
Result<int, FileError> open_regular_file(const std::filesystem::path& path);

// The whole file as bytes. Only a regular file is read (links followed): a
// FIFO, socket or device is refused with "not a regular file" without ever
// waiting on it, and a file larger than `limit` with "larger than 16 MiB".
Result<std::string, FileError> read_file(const std::filesystem::path& path,
                                         std::size_t limit = kFileReadLimit);

// Creates `dir` with every missing parent; the folders created here get
// `mode` (parents that already exist are left as they are).
Result<void, FileError> make_directories(const std::filesystem::path& dir, unsigned mode = 0700);

// A folder for files that hold keys or tokens: created 0700 with its
// missing parents, and an existing one that others may enter is narrowed
// to 0700 (when it is ours to change).
Result<void, FileError> make_private_directories(const std::filesystem::path& dir);

// An exclusive advisory lock (flock) on "<file>.lock", held for the life of
// the object; other processes that lock the same file wait for it.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Why the lock could not be taken ("<strerror text> (os error N)").
  const std::optional<std::string>& error() const { return error_; }

 private:
  int fd_ = -1;
  std::optional<std::string> error_;
};

// A file opened for appending, created with `mode` when missing. A write
// that fails part-way cuts the file back to its length before the write, so
// a failed append never leaves half of its text behind.
class AppendFile {
 public:
  static Result<AppendFile, FileError> open(const std::filesystem::path& path,
                                            unsigned mode = 0600);
  ~AppendFile();
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&&) = delete;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  Result<void, FileError> write_all(std::string_view bytes);

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Cuts the bytes after the last line feed of the regular file at `path` (all
// of them when it has none), so that a write cut short leaves no fragment
// for the next line to join. A missing file, or anything but a regular
// file, is left alone.
Result<void, FileError> cut_unfinished_line(const std::filesystem::path& path);

// Removes the file; true when it was there, false when nothing was.
Result<bool, FileError> remove_file(const std::filesystem::path& path);

}  // namespace tw::host
