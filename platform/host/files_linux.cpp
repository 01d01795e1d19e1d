/*
 * Reads, appends, locks and creates files with plain system calls on descriptors, so that kind and
 * size are judged on the file actually opened. Failures of the system come back through fail with
 * their errno, and refusals of our own through refuse with code 0. Where a descriptor must be
 * closed first, errno is saved beforehand, because close may overwrite it. Descriptors are opened
 * close-on-exec, so programs we start do not inherit them.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/bounded.h"
#include "platform/host/file_failure.h"
#include "platform/host/files.h"
#include "platform/host/process.h"

namespace tw::host {

namespace fs = std::filesystem;

namespace {

template <typename T>
Result<T, FileError> refuse(std::string text) {
  return Result<T, FileError>::failure(FileError{0, std::move(text), false});
}

}  // namespace

Result<int, FileError> open_regular_file(const fs::path& path) {
  // Non-blocking, so that opening a FIFO never waits for a writer; the file
  // kind is then checked on what was opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail<int>(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail<int>(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return fail<int>(EISDIR);
    return refuse<int>("not a regular file");
  }
  return fd;
}

Result<std::string, FileError> read_file(const fs::path& path, std::size_t limit) {
  auto opened = open_regular_file(path);
  if (!opened) return Result<std::string, FileError>::failure(opened.error());
  const int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail<std::string>(e);
  }
  // Spares reading a file already known to be too large. The loop below still counts the bytes, as
  // the size reported here may not hold.
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return refuse<std::string>(too_large_text(limit));
  }
  BoundedBuffer out(limit);
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail<std::string>(e);
    }
    if (n == 0) break;
    // Files that report no size (/proc) or grow while being read.
    if (!out.append(std::string_view(buf, static_cast<std::size_t>(n)))) {
      ::close(fd);
      return refuse<std::string>(too_large_text(limit));
    }
  }
  ::close(fd);
  return out.take();
}

// Works from the top down by recursion: missing parents are made first with 0755, and `dir` itself
// gets `mode`, both narrowed by the umask. A path that exists but is not a folder fails with
// EEXIST.
Result<void, FileError> make_directories(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail<void>(EEXIST);
  }
  fs::path parent = dir.parent_path();
  // The parent of "/" is "/" itself, and that of a bare relative name is empty; both end the
  // recursion.
  if (!parent.empty() && parent != dir) {
    auto r = make_directories(parent, 0755);
    if (!r) return r;
  }
  // EEXIST is accepted because another process may create the folder between the stat and this
  // call.
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    return fail<void>(errno);
  return {};
}

Result<void, FileError> make_private_directories(const fs::path& dir) {
  if (auto made = make_directories(dir, 0700); !made) return made;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
    (void)::chmod(dir.c_str(), 0700);  // best effort: the files inside are 0600 either way
  return {};
}

// The lock sits on a file of its own because an atomic write renames a new file over the target,
// and a lock on the target would stay with the old one. The constructor waits until the lock is
// free. It reports failure only through error(), so a caller must check that before relying on the
// lock. The ".lock" file is left in place afterwards.
FileLock::FileLock(const fs::path& file) {
  fs::path lock_path = file;
  lock_path += ".lock";
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = os_error_text(errno);
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error_ = os_error_text(errno);
    return;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Result<void, FileError> cut_unfinished_line(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? Result<void, FileError>{} : fail<void>(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return {};
  }
  // Backwards from the end, a block at a time, to the last line feed.
  off_t end = st.st_size;
  char buf[4096];
  while (end > 0) {
    const off_t start = end > off_t(sizeof buf) ? end - off_t(sizeof buf) : 0;
    const ssize_t n = ::pread(fd, buf, std::size_t(end - start), start);
    if (n < 0 && errno == EINTR) continue;
    // A short read means the file shrank meanwhile, so the positions no longer hold and nothing is
    // cut.
    if (n != end - start) {
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      return fail<void>(e);
    }
    const auto* found = static_cast<const char*>(::memrchr(buf, '\n', std::size_t(n)));
    if (found != nullptr) {
      // The line feed itself is kept. In a file of 10000 bytes the first block starts at 5904; a
      // line feed at index 99 of it gives an end of 6004, and the 3996 bytes after it go.
      end = start + (found - buf) + 1;
      break;
    }
    // No line feed in this block, so the one before it is next; when the start of the file is
    // reached, end is 0 and the whole content is cut.
    end = start;
  }
  if (end != st.st_size && ::ftruncate(fd, end) != 0) {
    const int e = errno;
    ::close(fd);
    return fail<void>(e);
  }
  ::close(fd);
  return {};
}

Result<AppendFile, FileError> AppendFile::open(const fs::path& path, unsigned mode) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail<AppendFile>(errno);
  return AppendFile(fd);
}

// The source gives up its descriptor, so that only one of the two objects closes it.
AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The length is taken before the first write, as the point to return to. If 100 bytes were there
// and 30 of 50 get written before an error, the file is cut back to 100.
Result<void, FileError> AppendFile::write_all(std::string_view bytes) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail<void>(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is kept before ftruncate can change it, so the caller learns why the write failed.
      // The cut is best effort, and its own failure is not reported.
      const int e = n < 0 ? errno : EIO;
      if (done > 0) (void)::ftruncate(fd_, st.st_size);
      return fail<void>(e);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<bool, FileError> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return fail<bool>(errno);
}

}  // namespace tw::host
