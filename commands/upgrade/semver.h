#pragma once
// Semantic versions (2.0.0) read strictly and put in order, build metadata
// included: the one ordering behind the update check, the big-jump test and
// the choice among installed Node.js folders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::commands::upgrade {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // identifiers after "-", none when absent
  std::vector<std::string> build;  // identifiers after "+", none when absent
};

// "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.007". Anything else gives none: a
// leading "v", blanks, fewer than three numbers, leading zeros in a number or
// a numeric pre-release identifier, an empty identifier, a number past 64 bits.
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` ranks below, with or above `b`: the three
// numbers; then a version without pre-release above one with it, identifiers
// left to right (numeric by value and below alphanumeric ones, which compare
// in ASCII order; a longer list above its prefix); then build metadata: none
// below any, identifiers left to right (all-digit ones by value, then the
// shorter text first, and below alphanumeric ones; a longer list above).
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace tw::commands::upgrade
