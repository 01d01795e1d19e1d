#include <sys/statvfs.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/host/disks.h"

namespace tw::host {

std::string unescape_mount_field(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool octal = true;
      int value = 0;
      for (std::size_t k = 1; k <= 3; ++k) {
        char c = field[i + k];
        if (c < '0' || c > '7') octal = false;
        value = value * 8 + (c - '0');
      }
      if (octal) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool is_listed_filesystem(const std::string& source, const std::string& fstype) {
  // Folders in memory (tmpfs: /tmp, a home of its own) hold files like a
  // disk, and an install path may lie in one.
  if (fstype == "tmpfs") return true;
  // Local, disk-backed file systems; everything else (proc, sysfs, devtmpfs,
  // container overlays, network shares, optical media, snap images) is left out.
  static const std::set<std::string> local = {
      "ext2",  "ext3", "ext4",  "xfs",     "btrfs",   "f2fs", "jfs",      "reiserfs", "vfat",
      "exfat", "ntfs", "ntfs3", "fuseblk", "hfsplus", "zfs",  "bcachefs", "nilfs2"};
  if (!local.count(fstype)) return false;
  // zfs and btrfs subvolumes may name a pool instead of a device.
  return source.rfind("/dev/", 0) == 0 || fstype == "zfs" || fstype == "btrfs";
}

DiskInfo disk_of(std::string mount_point, const struct statvfs& st) {
  const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  DiskInfo d;
  d.mount_point = std::move(mount_point);
  d.total_bytes = static_cast<std::uint64_t>(st.f_blocks) * unit;
  // What the user can write: the blocks reserved for root are not free to them.
  d.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * unit;
  return d;
}

namespace {

bool device_removable(const std::string& source) {
  // /dev/sdb1 -> /sys/class/block/sdb1/../removable (the whole disk's flag).
  if (source.rfind("/dev/", 0) != 0) return false;
  std::string name = source.substr(5);
  for (const std::string& p :
       {"/sys/class/block/" + name + "/removable", "/sys/class/block/" + name + "/../removable"}) {
    std::ifstream f(p);
    int flag = 0;
    if (f >> flag) return flag == 1;
  }
  return false;
}

}  // namespace

std::vector<DiskInfo> SystemDiskLister::list() const {
  std::vector<DiskInfo> disks;
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream in(line);
    std::string source, target, fstype;
    if (!(in >> source >> target >> fstype)) continue;
    source = unescape_mount_field(source);
    if (!is_listed_filesystem(source, fstype)) continue;
    target = unescape_mount_field(target);
    struct statvfs st {};
    if (::statvfs(target.c_str(), &st) != 0) continue;
    DiskInfo d = disk_of(target, st);
    d.removable = device_removable(source);
    disks.push_back(std::move(d));
  }
  return disks;
}

}  // namespace tw::host
