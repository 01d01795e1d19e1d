#pragma once
// Reads whose size comes from outside (a file, an answer's body, a child's
// output) hold at most a fixed amount in memory: they collect through a
// `BoundedBuffer` and refuse, or cut, what passes its limit.
#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

class BoundedBuffer {
 public:
  explicit BoundedBuffer(std::size_t limit) : limit_(limit) {}

  // Appends up to the limit; false once bytes had to be dropped (the first
  // `limit` bytes stay).
  bool append(std::string_view bytes);
  bool overflowed() const { return overflowed_; }
  std::size_t limit() const { return limit_; }
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::size_t limit_;
  bool overflowed_ = false;
  std::string bytes_;
};

// The cause of a refused size: "larger than 16 MiB" (KiB or bytes for
// limits that are no whole MiB).
std::string too_large_text(std::size_t limit);

}  // namespace tw
