/*
 * Finds the process behind a listening port in two passes over /proc. The socket tables are parsed
 * first and give the inodes of matching listeners; then the descriptor links of the running
 * processes are searched for those inodes. The inode is the one value that joins the two. Nothing
 * is kept between calls, and a table or folder that cannot be read just adds no result.
 */
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "base/text.h"
#include "platform/host/files.h"
#include "platform/host/port_owner.h"
#include "platform/host/proc_fields.h"

namespace tw::host {

namespace {

constexpr std::string_view kListenState = "0A";

// Sixteen digits fill 64 bits exactly, so the length check alone rules out overflow. "1F90" gives
// 8080.
std::optional<std::uint64_t> hex_value(std::string_view s) {
  if (s.empty() || s.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}

// The address as the kernel prints it: 32-bit words in host byte order.
std::optional<std::vector<unsigned char>> address_bytes(std::string_view hex) {
  if (hex.size() % 8 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < hex.size(); i += 8) {
    auto word = hex_value(hex.substr(i, 8));
    if (!word) return std::nullopt;
    auto w = static_cast<std::uint32_t>(*word);
    unsigned char b[4];
    // Copying the word's memory undoes the host-order printing and gives network order: on a
    // little-endian machine "0100007F" becomes 7F 00 00 01, which is 127.0.0.1.
    std::memcpy(b, &w, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// With the first ten bytes zero, the last six decide: all zero is "::", and ff ff in bytes 10 and
// 11 marks an IPv4-mapped address.
bool ipv6_reaches_ipv4(const std::vector<unsigned char>& a) {
  if (a.size() != 16) return false;
  for (int i = 0; i < 10; ++i)
    if (a[i] != 0) return false;
  bool unspecified = true;
  for (int i = 10; i < 16; ++i)
    if (a[i] != 0) unspecified = false;
  return unspecified || (a[10] == 0xff && a[11] == 0xff);
}

// Also filters the /proc listing, as names such as "self" or "net" are not decimal.
std::optional<std::uint32_t> pid_of_name(const char* name) {
  auto v = proc::decimal(name);
  if (!v || *v == 0 || *v > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// The first process (in /proc order) that holds each wanted socket inode.
std::map<std::uint64_t, std::uint32_t> owners_of(const std::set<std::uint64_t>& inodes) {
  std::map<std::uint64_t, std::uint32_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* p = ::readdir(proc)) {
    auto pid = pid_of_name(p->d_name);
    if (!pid) continue;
    std::string fd_dir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (fds == nullptr) continue;  // gone, or another user's
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[64];
      std::string link = fd_dir + "/" + f->d_name;
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      // readlink adds no terminator, so the view takes its length from n.
      std::string_view t(target, static_cast<std::size_t>(n));
      constexpr std::string_view kPrefix = "socket:[";
      if (t.substr(0, kPrefix.size()) != kPrefix || t.back() != ']') continue;
      // For "socket:[12345]" this takes 14 - 8 - 1 = 5 characters from position 8.
      auto inode = proc::decimal(t.substr(kPrefix.size(), t.size() - kPrefix.size() - 1));
      if (inode && inodes.count(*inode) && !found.count(*inode)) found[*inode] = *pid;
    }
    ::closedir(fds);
    // Once each wanted inode has an owner, the remaining processes need no look.
    if (found.size() == inodes.size()) break;
  }
  ::closedir(proc);
  return found;
}

}  // namespace

std::vector<ListeningSocket> parse_listening_sockets(std::string_view table, bool ipv6) {
  std::vector<ListeningSocket> out;
  for (const auto& line : text::split_lines(table)) {
    auto f = proc::fields(line);
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    if (f.size() < 10 || f[3] != kListenState) continue;
    auto colon = f[1].find(':');
    if (colon == std::string_view::npos) continue;
    auto address = address_bytes(f[1].substr(0, colon));
    auto port = hex_value(f[1].substr(colon + 1));
    auto inode = proc::decimal(f[9]);
    if (!address || address->size() != (ipv6 ? 16u : 4u) || !port || *port > 0xffff || !inode)
      continue;
    ListeningSocket s;
    s.port = static_cast<std::uint16_t>(*port);
    s.inode = *inode;
    s.reaches_ipv4 = !ipv6 || ipv6_reaches_ipv4(*address);
    out.push_back(s);
  }
  return out;
}

std::optional<std::uint32_t> find_listening_pid(std::uint16_t port) {
  std::vector<std::uint64_t> candidates;
  for (bool ipv6 : {false, true}) {
    auto table = read_file(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!table) continue;
    for (const auto& s : parse_listening_sockets(*table, ipv6))
      if (s.port == port && s.reaches_ipv4 && s.inode != 0) candidates.push_back(s.inode);
  }
  if (candidates.empty()) return std::nullopt;
  // One walk over /proc serves all candidates; the set drops duplicates, which the size comparison
  // in owners_of relies on.
  auto owners = owners_of(std::set<std::uint64_t>(candidates.begin(), candidates.end()));
  // Goes by table order, not by the map's inode order, so IPv4 rows win.
  for (auto inode : candidates) {
    auto it = owners.find(inode);
    if (it != owners.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace tw::host
