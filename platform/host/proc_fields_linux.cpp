/*
 * Splits /proc text into views and parses decimals; the views point into the caller's text, which
 * must outlive them.
 */
#include "platform/host/proc_fields.h"

namespace tw::host::proc {

namespace {

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_separator(s[i]))
      ++i;
    std::size_t start = i;
    while (i < s.size() && !is_separator(s[i]))
      ++i;
    // Trailing separators leave an empty span here, which is dropped.
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::optional<std::uint64_t> decimal(std::string_view s) {
  // Nineteen nines still fit in 64 bits, so the loop needs no overflow check.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

}  // namespace tw::host::proc
