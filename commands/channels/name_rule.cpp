/*
 * Decides whether a received text can serve as a channel name, and separately whether an argument
 * could be taken for an option.
 */
#include "commands/channels/name_rule.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "base/text.h"

namespace tw::commands::channels {

namespace {

bool allowed(UChar32 c) {
  return c == '-' || c == '_' || text::is_alphanumeric(static_cast<char32_t>(c));
}

}  // namespace

NameCheck check_channel_name(std::string_view received) {
  const std::string_view name = text::trim(received);
  if (name.empty()) return NameCheck::failure(NameProblem::Empty);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  // `U8_NEXT` advances `at` past the character it reads, so the loop has no step of its own;
  // malformed UTF-8 yields a negative `c` and is refused.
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
