#include "commands/channels/name_rule.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "base/text.h"

namespace tw::commands::channels {

namespace {

// A letter or digit in the Unicode sense: the Alphabetic property, or a
// number of any kind (decimal digits, letter-like and other numerals).
bool is_alphanumeric(UChar32 c) {
  if (u_isUAlphabetic(c)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool allowed(UChar32 c) {
  return c == '-' || c == '_' || is_alphanumeric(c);
}

}  // namespace

NameCheck check_channel_name(std::string_view received) {
  const std::string_view name = text::trim(received);
  if (name.empty()) return NameCheck::failure(NameProblem::Empty);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !allowed(c)) return NameCheck::failure(NameProblem::BadCharacter);
  }
  return std::string(name);
}

bool looks_like_option(std::string_view arg) {
  return !arg.empty() && arg.front() == '-';
}

}  // namespace tw::commands::channels
