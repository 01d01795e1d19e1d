#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/atomic_file.h"
#include "platform/host/held_temp.h"

namespace tw::host {

namespace fs = std::filesystem;

namespace {

// The file a path names once every symbolic link at its end is followed (a
// link may point to a file that does not exist yet); the folders on the way
// stay as they are.
Result<fs::path> final_target(const fs::path& target) {
  fs::path p = target;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (hops == 40) return err(std::strerror(ELOOP));
    std::string buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return err(std::strerror(errno));
    buf.resize(static_cast<std::size_t>(n));
    fs::path next(buf);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
}

Status write_atomic(const fs::path& link_or_file, std::string_view content, unsigned new_mode,
                    bool force_mode) {
  auto resolved = final_target(link_or_file);
  if (!resolved) return err(resolved.error());
  const fs::path& target = *resolved;
  unsigned mode = new_mode;
  struct stat st {};
  if (!force_mode && ::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const TempPattern pattern{"." + target.filename().string() + ".tmp-", ""};
  // A write of this file that was killed half-way left its temporary file.
  sweep_stale_temps(dir, [&](std::string_view name) { return pattern.matches(name); });

  auto text = [](const FileError& e) {
    return e.code ? std::string(std::strerror(e.code)) : e.text;
  };
  auto temp = create_held_file(dir, pattern, 0600);
  if (!temp) return err(text(temp.error()));
  // Every failure below removes the temporary file with `temp`.
  if (auto r = temp->set_mode(mode); !r) return err(text(r.error()));
  if (auto r = temp->write_all(content); !r) return err(text(r.error()));
  if (auto r = temp->sync(); !r) return err(text(r.error()));
  if (auto r = temp->rename_to(target); !r) return err(text(r.error()));
  return {};
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view content,
                         fs::perms new_file_mode) {
  return write_atomic(target, content, static_cast<unsigned>(new_file_mode), false);
}

Status write_private_file_atomic(const fs::path& target, std::string_view content) {
  return write_atomic(target, content, 0600, true);
}

}  // namespace tw::host
