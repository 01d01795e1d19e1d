#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/files.h"
#include "platform/host/process.h"

namespace tw::host {

namespace fs = std::filesystem;

namespace {

FileError os_error(int code) {
  return FileError{code, os_error_text(code), code == ENOENT};
}

template <typename T>
Result<T, FileError> fail(int code) {
  return Result<T, FileError>::failure(os_error(code));
}

}  // namespace

Result<std::string, FileError> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail<std::string>(errno);
  std::string out;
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
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void, FileError> make_directories(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail<void>(EEXIST);
  }
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    auto r = make_directories(parent, 0755);
    if (!r) return r;
  }
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    return fail<void>(errno);
  return {};
}

}  // namespace tw::host
