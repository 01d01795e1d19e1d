#pragma once
// Sends a whole buffer on a socket for the fake servers; false when the peer
// is gone.
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace tw::fakes {

inline bool send_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tw::fakes
