#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/host/file_failure.h"
#include "platform/host/path_moves.h"
#include "platform/host/process.h"

namespace tw::host {

namespace fs = std::filesystem;

namespace {

// File systems without renameat2's flags answer EINVAL.
bool flags_unsupported(int code) {
  return code == EINVAL || code == ENOSYS;
}

}  // namespace

Result<void, FileError> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (!flags_unsupported(errno)) return fail(errno);
  // The check and the rename are two steps here; good enough where the file
  // system offers nothing better.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return fail(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
  return {};
}

Result<void, FileError> exchange_paths(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (!flags_unsupported(errno)) return fail(errno);
  // Three renames through a name beside `a` that nothing else uses.
  fs::path parked = a;
  parked += ".exchange";
  if (::rename(a.c_str(), parked.c_str()) != 0) return fail(errno);
  if (::rename(b.c_str(), a.c_str()) != 0) {
    const int e = errno;
    (void)::rename(parked.c_str(), a.c_str());
    return fail(e);
  }
  if (::rename(parked.c_str(), b.c_str()) != 0) {
    const int e = errno;
    (void)::rename(a.c_str(), b.c_str());
    (void)::rename(parked.c_str(), a.c_str());
    return fail(e);
  }
  return {};
}

}  // namespace tw::host
