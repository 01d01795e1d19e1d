/*
 * Reads semantic versions into their fields and puts two of them in order. parse_semver cuts off
 * the build part, then the pre-release, and reads three numbers from the rest; one bad piece makes
 * the whole text fail. compare_semver goes through the fields by rank and returns at the first
 * difference. Identifiers stay text, so digits of any length survive and are compared by value
 * without conversion.
 */
#include "commands/upgrade/semver.h"

#include <algorithm>

namespace tw::commands::upgrade {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s) {
  // all_of is true for an empty range, so emptiness is tested separately.
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

bool identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A decimal number without a leading zero (a lone 0 is one) that fits 64 bits.
std::optional<std::uint64_t> read_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently. After
    // 1844674407370955161 a final 5 still fits and gives UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The pieces are views into the caller's text. "1." gives "1" and "", so a stray dot shows up as
// an empty piece for the callers to refuse.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    out.push_back(
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Dot-separated, non-empty identifiers of letters, digits and "-"; numeric
// ones without leading zeros when `numeric_plain` says so.
std::optional<std::vector<std::string>> read_identifiers(std::string_view s, bool numeric_plain) {
  std::vector<std::string> out;
  for (auto id : split_dots(s)) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), identifier_char)) return std::nullopt;
    // With numeric_plain set "rc.01" fails, but "rc.0" and "rc.0a" pass.
    if (numeric_plain && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
  }
  return out;
}

int sign(std::size_t a, std::size_t b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

int compare_text(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Two all-digit texts by value, however long: without leading zeros, the
// longer is larger, and equal lengths compare as text.
int compare_digits_by_value(std::string_view a, std::string_view b) {
  // For zeros only, the search returns npos; min limits it to the length, leaving an empty text,
  // so "0" equals "000". "010" against "9" compares "10" with "9", and the longer one wins.
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (int c = sign(a.size(), b.size())) return c;
  return compare_text(a, b);
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // An empty list means no pre-release, which ranks higher: 1.0.0 is above 1.0.0-rc.1.
  if (a.empty() || b.empty()) return a.empty() && b.empty() ? 0 : a.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = all_digits(a[i]), nb = all_digits(b[i]);
    // By value "2" is below "10", where text order would reverse them. When only one side is
    // numeric, that side is lower.
    int c = na && nb   ? compare_digits_by_value(a[i], b[i])
            : na != nb ? (na ? -1 : 1)
                       : compare_text(a[i], b[i]);
    if (c) return c;
  }
  // With all shared identifiers equal the longer list is higher: alpha is below alpha.1.
  return sign(a.size(), b.size());
}

// Needs no case for empty lists, unlike compare_pre: the loop is skipped and the lengths decide,
// so 1.0.0 is below 1.0.0+1.
int compare_build(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = all_digits(a[i]), nb = all_digits(b[i]);
    int c = 0;
    if (na && nb) {
      c = compare_digits_by_value(a[i], b[i]);
      // Build identifiers may carry leading zeros, so equal values can differ as text; the shorter
      // comes first, and "7" ranks below "007" instead of tying with it.
      if (!c) c = sign(a[i].size(), b[i].size());
    } else {
      c = na != nb ? (na ? -1 : 1) : compare_text(a[i], b[i]);
    }
    if (c) return c;
  }
  return sign(a.size(), b.size());
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  std::string_view core = text;
  std::optional<std::string_view> pre, build;
  // The plus must be cut first because build text may contain "-": in "1.2.3+a-b" the dash is no
  // pre-release mark.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
  }
  // Only the first dash separates, so "1.2.3-rc-1" has the single identifier "rc-1".
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
  }
  const auto numbers = split_dots(core);
  if (numbers.size() != 3) return std::nullopt;
  SemVer v;
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = read_number(numbers[i]);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  // Tests presence, not content: "1.2.3-" has an empty pre-release, which read_identifiers refuses
  // instead of passing as 1.2.3.
  if (pre) {
    auto ids = read_identifiers(*pre, true);
    if (!ids) return std::nullopt;
    v.pre = std::move(*ids);
  }
  if (build) {
    auto ids = read_identifiers(*build, false);
    if (!ids) return std::nullopt;
    v.build = std::move(*ids);
  }
  return v;
}

// The numbers are compared, not subtracted, since an unsigned difference would wrap. Pre-release
// comes before build, so 1.0.0-rc.1+9 stays below 1.0.0.
int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (int c = compare_pre(a.pre, b.pre)) return c;
  return compare_build(a.build, b.build);
}

}  // namespace tw::commands::upgrade
