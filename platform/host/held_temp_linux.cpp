/*
 * Creates temporary files and folders under random names, holds each by an exclusive flock, and
 * deletes it again unless it was renamed into place. HeldTempMaker::make returns a HeldTemp only
 * after trying the lock and checking that the name still leads to the opened inode;
 * sweep_stale_temps makes both checks before it deletes, so the two sides exclude each other. One
 * descriptor carries both the file operations and the lock, so it stays open until release().
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/host/file_failure.h"
#include "platform/host/held_temp.h"
#include "platform/host/process.h"
#include "platform/host/secure_random.h"

namespace tw::host {

namespace fs = std::filesystem;

namespace {

// Keep this even: make() asks random_hex for kDigits / 2 = 6, while matches() expects all 12
// digits.
constexpr std::size_t kDigits = 12;
constexpr int kAttempts = 16;

bool is_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether `fd` is still the entry named `path`: a sweep may have taken the
// name away between its creation and the lock.
bool still_named(int fd, const fs::path& path) {
  // lstat looks at a link itself, not at its target. Device and inode are compared together
  // because inode numbers repeat across file systems.
  struct stat by_fd {};
  struct stat by_name {};
  return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

enum class LockResult { Held, Busy, Unsupported };

// A flock belongs to the open file description, so two threads that each open the same path
// exclude each other as two processes would. LOCK_NB makes a held lock answer Busy at once instead
// of waiting.
LockResult try_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Unsupported;
  }
  return LockResult::Held;
}

void remove_entry(const fs::path& path, bool is_dir) {
  std::error_code ignored;
  if (is_dir)
    fs::remove_all(path, ignored);
  else
    fs::remove(path, ignored);
}

}  // namespace

struct HeldTempMaker {
  static Result<HeldTemp, FileError> make(const fs::path& dir, const TempPattern& pattern,
                                          unsigned mode, bool is_dir) {
    // Each `continue` below draws a fresh name; after 16 lost attempts the caller gets EEXIST.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      auto digits = random_hex(kDigits / 2);
      if (!digits) return Result<HeldTemp, FileError>::failure(FileError{0, digits.error(), false});
      std::string name = pattern.prefix + *digits + pattern.suffix;
      const fs::path path = dir / name;

      int fd = -1;
      if (is_dir) {
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
          if (errno == EEXIST) continue;
          return fail<HeldTemp>(errno);
        }
        // A folder is opened just to have a descriptor that can carry the lock.
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      } else {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
      }
      if (fd < 0) {
        if (errno == EEXIST || (is_dir && errno == ENOENT)) continue;  // a clash, or swept at once
        return fail<HeldTemp>(errno);
      }
      // Busy: a sweep holds it for a moment and will remove it. A file system
      // without locks leaves the entry unheld, which sweeps also leave alone.
      if (try_lock(fd) == LockResult::Busy || !still_named(fd, path)) {
        ::close(fd);
        // Closed but not deleted: if the name no longer leads to this descriptor, whatever bears
        // it now is not ours.
        continue;
      }
      return HeldTemp(path, fd, is_dir);
    }
    return fail<HeldTemp>(EEXIST);
  }
};

bool TempPattern::matches(std::string_view name) const {
  // The exact length comes first, so the substr calls stay in range. With prefix "a-" and suffix
  // ".tmp" a name must have 2 + 12 + 4 = 18 characters: digits at 2 to 13, suffix from 14.
  if (name.size() != prefix.size() + kDigits + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(prefix.size() + kDigits) != suffix) return false;
  for (char c : name.substr(prefix.size(), kDigits))
    if (!is_digit(c)) return false;
  return true;
}

HeldTemp::HeldTemp(fs::path path, int fd, bool is_dir)
    : path_(std::move(path)), fd_(fd), is_dir_(is_dir), owned_(true) {}

HeldTemp::HeldTemp(HeldTemp&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      is_dir_(other.is_dir_),
      owned_(std::exchange(other.owned_, false)) {}

HeldTemp& HeldTemp::operator=(HeldTemp&& other) noexcept {
  // Without this test a self-move would delete the entry it is meant to keep. The source ends with
  // fd_ -1 and owned_ false, so its destructor does nothing.
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    is_dir_ = other.is_dir_;
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

HeldTemp::~HeldTemp() {
  release();
}

void HeldTemp::release() {
  // Removal comes before the close, while the lock still keeps sweeps away from the entry.
  discard();
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

void HeldTemp::discard() {
  if (owned_) remove_entry(path_, is_dir_);
  // Cleared even if the removal failed, so there is no second try; the descriptor and its lock
  // stay until release().
  owned_ = false;
}

Result<void, FileError> HeldTemp::write_all(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // write may take only part: of 10000 bytes it may accept 4096, and the loop goes on with 5904.
  // After an error the bytes already written remain in the file.
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<void, FileError> HeldTemp::sync() {
  if (::fsync(fd_) != 0) return fail(errno);
  return {};
}

Result<void, FileError> HeldTemp::set_mode(unsigned mode) {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return fail(errno);
  return {};
}

Result<void, FileError> HeldTemp::rename_to(const fs::path& dest) {
  if (::rename(path_.c_str(), dest.c_str()) != 0) return fail(errno);
  // Reached only on success; after a failed rename the entry is still ours and goes with the
  // holder. The descriptor follows the inode, so sync() and set_mode() still reach the renamed
  // file.
  owned_ = false;
  path_ = dest;
  return {};
}

Result<HeldTemp, FileError> create_held_file(const fs::path& dir, const TempPattern& pattern,
                                             unsigned mode) {
  return HeldTempMaker::make(dir, pattern, mode, false);
}

Result<HeldTemp, FileError> create_held_dir(const fs::path& dir, const TempPattern& pattern,
                                            unsigned mode) {
  return HeldTempMaker::make(dir, pattern, mode, true);
}

void sweep_stale_temps(const fs::path& dir,
                       const std::function<bool(std::string_view name)>& is_ours) {
  // Names are gathered first, so nothing is deleted from the folder while it is being iterated. A
  // listing error ends the gathering, and what was found so far is still handled.
  std::vector<fs::path> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (is_ours(it->path().filename().string())) candidates.push_back(it->path());
  for (const auto& path : candidates) {
    // Never through a link, never blocking on a pipe that wears our name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    const bool plain = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                       (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    // Removed while we hold the lock, so a new holder cannot slip in between.
    if (plain && try_lock(fd) == LockResult::Held && still_named(fd, path))
      remove_entry(path, S_ISDIR(st.st_mode));
    ::close(fd);
  }
}

}  // namespace tw::host
