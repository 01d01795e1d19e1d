#pragma once
// Temporary files and folders that a job holds while it runs. Each one keeps
// an OS lock for as long as its holder lives, so a sweep can tell one left by
// a killed write, download or unpack (nobody holds it) from one that another
// thread or process is still using (held), and removes only the former.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/host/files.h"

namespace tw::host {

// Our temporary names: a prefix, 12 random lower-case hexadecimal digits and
// a suffix. A sweep recognises them by this shape.
struct TempPattern {
  std::string prefix;
  std::string suffix;
  bool matches(std::string_view name) const;
};

class HeldTemp {
 public:
  HeldTemp() = default;
  HeldTemp(HeldTemp&& other) noexcept;
  HeldTemp& operator=(HeldTemp&& other) noexcept;
  HeldTemp(const HeldTemp&) = delete;
  HeldTemp& operator=(const HeldTemp&) = delete;
  // Removes the entry (a folder with everything in it) unless it was renamed
  // into place, then lets go of the lock.
  ~HeldTemp();

  const std::filesystem::path& path() const { return path_; }

  // Files only: appends all of `bytes`; flushes to the disk; sets the mode.
  Result<void, FileError> write_all(std::string_view bytes);
  Result<void, FileError> sync();
  Result<void, FileError> set_mode(unsigned mode);

  // Renames the entry over `dest`; from then on it is no longer removed.
  Result<void, FileError> rename_to(const std::filesystem::path& dest);
  // Removes the entry now.
  void discard();

 private:
  friend struct HeldTempMaker;
  HeldTemp(std::filesystem::path path, int fd, bool is_dir);
  void release();

  std::filesystem::path path_;
  int fd_ = -1;
  bool is_dir_ = false;
  bool owned_ = false;  // still ours to remove
};

// A new file `dir`/<prefix><digits><suffix>, created exclusively (never an
// existing file or a link) with `mode` (less the umask), open for writing.
Result<HeldTemp, FileError> create_held_file(const std::filesystem::path& dir,
                                             const TempPattern& pattern, unsigned mode);
// A new folder of that name with `mode`.
Result<HeldTemp, FileError> create_held_dir(const std::filesystem::path& dir,
                                            const TempPattern& pattern, unsigned mode = 0700);

// Removes the entries of `dir` that `is_ours` accepts, that belong to this
// user and that no holder keeps. Never fails: what cannot be removed stays.
void sweep_stale_temps(const std::filesystem::path& dir,
                       const std::function<bool(std::string_view name)>& is_ours);

}  // namespace tw::host
