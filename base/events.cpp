/*
 * Validates event names one UTF-8 code point at a time, stopping at the first bad one.
 */
#include "base/events.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "base/text.h"

namespace tw {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    // Also moves `at` past the bytes read, hence no loop step: "é:" takes it from 0 to 2 to 3.
    U8_NEXT(bytes, at, length, c);  // c < 0: not well-formed UTF-8
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!text::is_alphanumeric(static_cast<char32_t>(c))) return false;
  }
  return true;
}

}  // namespace tw
