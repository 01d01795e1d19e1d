#pragma once
// Which process listens on a local TCP port. The kernel's socket tables
// (/proc/net/tcp, /proc/net/tcp6) give the listening sockets; the socket
// inodes held open under /proc/<pid>/fd give their owners.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tw::host {

// One row of a socket table in state LISTEN.
struct ListeningSocket {
  std::uint16_t port = 0;
  std::uint64_t inode = 0;
  // An IPv4 socket, or an IPv6 one that takes IPv4 connections too (bound to
  // "::" or to an IPv4-mapped address).
  bool reaches_ipv4 = false;
};

// The LISTEN rows of a /proc/net/tcp (ipv6 false) or tcp6 (true) text, in
// table order; malformed lines are skipped.
std::vector<ListeningSocket> parse_listening_sockets(std::string_view table, bool ipv6);

// The owner of the first IPv4-reachable listener on `port`: the IPv4 table
// first, then the IPv6 rows that take IPv4 connections, each in table order;
// a row whose owner cannot be seen (another user's process) is passed over.
// nullopt when none; never fails.
std::optional<std::uint32_t> find_listening_pid(std::uint16_t port);

}  // namespace tw::host
