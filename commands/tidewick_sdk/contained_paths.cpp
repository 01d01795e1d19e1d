/*
 * Removes and writes files below a given folder without being led out of it by links. Both public
 * operations first run check_no_link_out over the folders on the way, then deal with the last step
 * themselves. Removal works through descriptors of open folders and recurses entry by entry, while
 * a write drops a link at the target before the atomic replacement.
 */
#include "commands/tidewick_sdk/contained_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "commands/tidewick_sdk/own_processes.h"
#include "platform/host/atomic_file.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

using text::shown;

std::string errno_text(int e) {
  return std::error_code(e, std::generic_category()).message();
}

// A link that leads out of `within`: its target is outside, or cannot be
// told (a link loop).
bool leads_out(const fs::path& link, const fs::path& within) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return true;
  // A relative target counts from the link's own folder, not from the working folder: /a/b/l
  // pointing to ../c means /a/b/../c, which resolves to /a/c.
  if (target.is_relative()) target = link.parent_path() / target;
  // The weak form accepts a target whose last parts do not exist, so a dangling link can still be
  // judged by where it points.
  const fs::path real = fs::weakly_canonical(target, ec);
  if (ec) return true;
  return !path_inside(real, within);
}

Status refused(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return err(shown(link) + " 是指向安装目录之外的链接 (" + shown(target) + ")，已拒绝");
}

// The entries of the folder open as `dir_fd`, "." and ".." left out.
Result<std::vector<std::string>> entries_of(int dir_fd) {
  // closedir also closes the descriptor it was given, so the stream gets a duplicate and the
  // caller's dir_fd stays open for the removals that follow.
  const int fd = ::dup(dir_fd);
  if (fd < 0) return err(errno_text(errno));
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // Saved at once, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return err(errno_text(e));
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
  // the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  const int e = errno;
  ::closedir(d);
  if (e != 0) return err(errno_text(e));
  return names;
}

// Removes the entry `name` of the folder `parent_fd`, never following a link.
Status remove_at(int parent_fd, const std::string& name, bool open_up) {
  struct stat st {};
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Status{} : err(errno_text(errno));
  // The status was taken without following links, so a link to a folder lands here and only the
  // link is unlinked.
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parent_fd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
    return err(errno_text(errno));
  }
  // Adds the owner's bits and keeps the rest, so 0555 becomes 0755. The result is ignored because
  // a folder that stays closed shows up as an error in the steps below.
  if (open_up && (st.st_mode & S_IRWXU) != S_IRWXU)
    (void)::fchmodat(parent_fd, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
  // O_NOFOLLOW makes the open fail if the entry has become a link since its status was read.
  const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return err(errno_text(errno));
  Status inner{};
  if (auto names = entries_of(fd)) {
    for (const auto& child : *names) {
      auto removed = remove_at(fd, child, open_up);
      // The first error is kept and the loop goes on, so one stubborn entry does not keep its
      // siblings from being removed.
      if (!removed && inner) inner = removed;
    }
  } else {
    inner = err(names.error());
  }
  ::close(fd);
  // Removing the folder itself decides the outcome: once it is gone, earlier errors no longer
  // matter. Otherwise the first child's error is reported in preference to "not empty".
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  return inner ? err(errno_text(errno)) : inner;
}

}  // namespace

Status check_no_link_out(const fs::path& path, const fs::path& within) {
  const fs::path base = within.lexically_normal();
  const fs::path target = path.lexically_normal();
  const fs::path rest = target.lexically_relative(base);
  // Purely lexical: with /opt/t as the base, /opt/t/../x normalizes to /opt/x, whose relative form
  // starts with "..", and is refused. The base itself gives "." and passes.
  if (!base.is_absolute() || rest.empty() || *rest.begin() == "..")
    return err(shown(path) + " 不在安装目录 " + shown(within) + " 之内");
  fs::path walked = base;
  std::vector<fs::path> steps(rest.begin(), rest.end());
  // Every folder on the way; the last step is `path` itself.
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    walked /= steps[i];
    std::error_code ec;
    // A link that stays inside the base is allowed, and a folder that does not exist yet is no
    // link, so it passes too.
    if (fs::is_symlink(fs::symlink_status(walked, ec)) && leads_out(walked, base))
      return refused(walked);
  }
  return {};
}

Status remove_no_follow(const fs::path& path, const fs::path& within, bool open_up) {
  if (auto ok = check_no_link_out(path, within); !ok) return ok;
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Without a parent folder there is nothing to remove, which counts as success.
  if (parent_fd < 0) return errno == ENOENT ? Status{} : err(errno_text(errno));
  auto removed = remove_at(parent_fd, path.filename().string(), open_up);
  ::close(parent_fd);
  return removed;
}

Status write_file_no_follow(const fs::path& path, std::string_view content, fs::perms mode,
                            const fs::path& within) {
  if (auto ok = check_no_link_out(path, within); !ok) return ok;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link is noticed too.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    if (leads_out(path, within)) return refused(path);
    // The link goes (npm's link to the entry script, say); its target stays.
    if (!fs::remove(path, ec) && ec) return err(ec.message());
  }
  return host::write_file_atomic(path, content, mode);
}

}  // namespace tw::sdk
