/*
 * Reports this program's version and platform key, and compares two version texts part by part.
 * The comparison is looser than compare_semver: it accepts any text and counts unreadable parts as
 * zero.
 */
#include "commands/upgrade/self_version.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "platform/host/app_identity.h"

namespace tw::commands::upgrade {

namespace {

// An optional "+" and then decimal digits only, within 64 bits; else 0.
std::uint64_t part_number(std::string_view part) {
  // from_chars takes no "+", so one is removed here: "+7" gives 7, "++7" gives 0.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  // The end check refuses half-read parts: "3-rc" stops after the 3 and counts as 0.
  if (ec != std::errc() || end != part.data() + part.size()) return 0;
  return n;
}

// Gives at least one part: "" becomes {0}, and "1..2" becomes {1, 0, 2}.
std::vector<std::uint64_t> parts(std::string_view v) {
  std::vector<std::uint64_t> out;
  for (;;) {
    const auto dot = v.find('.');
    out.push_back(part_number(v.substr(0, dot)));
    if (dot == std::string_view::npos) return out;
    v.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string get_app_version() {
  return std::string(host::app_version());
}

std::string get_platform_key(const host::HostProfile& profile) {
  return profile.platform_key;
}

int compare_versions(std::string_view a, std::string_view b) {
  const auto pa = parts(a);
  const auto pb = parts(b);
  // The first differing part decides: for "1.10" and "1.9.5" the second parts, 10 and 9, give 1
  // and the 5 is not looked at.
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const std::uint64_t x = i < pa.size() ? pa[i] : 0;
    const std::uint64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

}  // namespace tw::commands::upgrade
