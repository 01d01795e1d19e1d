/*
 * Fills buffers from getrandom, repeating the call until the full size is reached, and builds
 * hexadecimal text on top of that.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/host/process.h"
#include "platform/host/secure_random.h"

namespace tw::host {

Status fill_secure_random(void* buffer, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // One call may return fewer bytes than asked or be interrupted by a signal, so the loop
    // advances by what came.
    ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string> random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (auto st = fill_secure_random(raw.data(), raw.size()); !st) return err(st.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    // High digit first: the byte 0x3f becomes "3f".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace tw::host
