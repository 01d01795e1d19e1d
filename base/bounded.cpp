/*
 * Caps collected bytes at a fixed limit and words the message for a size that passes it.
 */
#include "base/bounded.h"

#include <fmt/format.h>

namespace tw {

bool BoundedBuffer::append(std::string_view bytes) {
  // Cannot wrap, as the content never exceeds the limit. With limit 10 and 8 bytes held, appending
  // 5 keeps 2 and returns false.
  const std::size_t room = limit_ - bytes_.size();
  if (bytes.size() <= room) {
    bytes_.append(bytes);
    return !overflowed_;
  }
  bytes_.append(bytes.substr(0, room));
  overflowed_ = true;
  return false;
}

std::string too_large_text(std::size_t limit) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  // The largest unit that divides evenly wins: 1572864 gives "1536 KiB", 1536 gives "1536 bytes".
  if (limit >= kMiB && limit % kMiB == 0) return fmt::format("larger than {} MiB", limit / kMiB);
  if (limit >= kKiB && limit % kKiB == 0) return fmt::format("larger than {} KiB", limit / kKiB);
  return fmt::format("larger than {} bytes", limit);
}

}  // namespace tw
