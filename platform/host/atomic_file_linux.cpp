#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/host/atomic_file.h"
#include "platform/host/held_temp.h"

namespace tw::host {

namespace fs = std::filesystem;

Status write_file_atomic(const fs::path& target, std::string_view content,
                         fs::perms new_file_mode) {
  unsigned mode = static_cast<unsigned>(new_file_mode);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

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

}  // namespace tw::host
