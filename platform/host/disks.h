#pragma once
// The PC's mounted volumes with their size and free space.
#include <cstdint>
#include <string>
#include <vector>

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
  // Fixed and removable volumes, one entry per mount path; network, optical
  // and memory-backed file systems never appear.
  virtual std::vector<DiskInfo> list() const = 0;
};

// Reads the mount table and statvfs afresh on every call.
class SystemDiskLister final : public DiskLister {
 public:
  std::vector<DiskInfo> list() const override;
};

// Exposed for tests: whether a mount table line's file system is a real
// (device-backed, local) one that the disk list shows.
bool is_listed_filesystem(const std::string& source, const std::string& fstype);
// Decodes the octal escapes of the mount table ("\040" for a blank).
std::string unescape_mount_field(const std::string& field);

}  // namespace tw::host
