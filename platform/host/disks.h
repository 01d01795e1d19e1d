#pragma once
// The PC's mounted volumes with their size and free space.
#include <cstdint>
#include <string>
#include <vector>

struct statvfs;  // <sys/statvfs.h>, included by the implementation alone

namespace tw::host {

struct DiskInfo {
  std::string mount_point;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
  bool removable = false;
};

class DiskLister {
 public:
  virtual ~DiskLister() = default;
  // Fixed and removable volumes and tmpfs folders, one entry per mount path;
  // network, optical and pseudo file systems never appear.
  virtual std::vector<DiskInfo> list() const = 0;
};

// Reads the mount table and statvfs afresh on every call.
class SystemDiskLister final : public DiskLister {
 public:
  std::vector<DiskInfo> list() const override;
};

// Exposed for tests: whether a mount table line's file system is one that the
// disk list shows (local and device-backed, or a tmpfs folder in memory).
bool is_listed_filesystem(const std::string& source, const std::string& fstype);
// A mount's entry from its statvfs figures: the size, and as free space the
// bytes an unprivileged user can still write (root's reserve left out).
DiskInfo disk_of(std::string mount_point, const struct statvfs& st);
// Decodes the octal escapes of the mount table ("\040" for a blank).
std::string unescape_mount_field(const std::string& field);

}  // namespace tw::host
