/*
 * Answers what the deploy pages ask about the machine: its platform, a dependency's state and a
 * usable loopback port. The commands registered at the end return plain structs, and the to_json
 * overloads turn those into the records sent back.
 */
#include "commands/deploy/detect.h"

#include <algorithm>

#include "platform/host/host_profile.h"
#include "platform/host/loopback_port.h"
#include "platform/host/os_release.h"

namespace tw::commands::deploy {

namespace {

constexpr std::uint32_t kPortsTried = 100;

}  // namespace

void to_json(json::Record& j, const PlatformInfo& p) {
  j = json::Record::object();
  j["os"] = p.os;
  j["arch"] = p.arch;
  j["os_version"] = p.os_version;
}

// A missing version is written as null, while a missing `system_available` leaves its key out
// altogether.
void to_json(json::Record& j, const DependencyStatus& s) {
  j = json::Record::object();
  j["installed"] = s.installed;
  j["version"] = s.version ? json::Record(*s.version) : json::Record();
  j["meets_requirement"] = s.meets_requirement;
  if (s.system_available) j["system_available"] = *s.system_available;
}

void to_json(json::Record& j, const PortAvailability& p) {
  j = json::Record::object();
  j["available"] = p.available;
  j["suggested_port"] = p.suggested_port;
}

PlatformInfo detect_platform() {
  const auto& profile = host::current_profile();
  return PlatformInfo{profile.os, profile.arch, host::os_version_id().value_or("Unknown")};
}

// Tries the asked port, then up to 100 above it, stopping at 65535: 65500 searches 65501 to 65535.
// Counting in 32 bits keeps the loop from wrapping to 0. If none is free, the asked port comes
// back as the suggestion, still marked unavailable.
PortAvailability check_port_available(std::uint16_t port) {
  if (host::can_listen_on_loopback(port)) return {true, port};
  const std::uint32_t last = std::min<std::uint32_t>(65535, std::uint32_t(port) + kPortsTried);
  for (std::uint32_t p = std::uint32_t(port) + 1; p <= last; ++p)
    if (host::can_listen_on_loopback(static_cast<std::uint16_t>(p)))
      return {false, static_cast<std::uint16_t>(p)};
  return {false, port};
}

void register_detect_commands(cmd::CommandTable& table) {
  table.add_blocking("detect_platform", cmd::Mode::Sync, [] { return detect_platform(); });
  table.add_blocking(
      "check_dependency", cmd::Mode::Sync,
      [](const std::string& name) { return check_dependency(name); },
      cmd::Arg<std::string>("name"));
  table.add("check_port_available", cmd::Mode::Sync, check_port_available,
            cmd::Arg<std::uint16_t>("port"));
}

}  // namespace tw::commands::deploy
