#pragma once
// What the deploy wizard asks about the PC: the system (`detect_platform`),
// whether a dependency is present and recent enough (`check_dependency`) and
// whether a loop-back port is free (`check_port_available`).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/json.h"

namespace tw::commands::deploy {

struct PlatformInfo {
  std::string os;
  std::string arch;
  std::string os_version;
};
void to_json(json::Record& j, const PlatformInfo& p);
PlatformInfo detect_platform();

struct DependencyStatus {
  bool installed = false;
  std::optional<std::string> version;
  bool meets_requirement = false;
  std::optional<bool> system_available;  // written only for "node"
};
void to_json(json::Record& j, const DependencyStatus& s);

// A check program that has not answered by then counts as not answering: the
// commands run on the UI thread, which a hung child must not freeze.
inline constexpr std::chrono::seconds kCheckLimit{15};

// "node", "tidewick" or "git"; any other name is answered as missing.
DependencyStatus check_dependency(std::string_view name,
                                  std::chrono::milliseconds limit = kCheckLimit);

// The Node.js major version of a version text ("v22.14.0" -> 22), nullopt when unreadable.
std::optional<std::uint32_t> node_major_version(std::string_view version);

struct PortAvailability {
  bool available = false;
  std::uint16_t suggested_port = 0;
};
void to_json(json::Record& j, const PortAvailability& p);
PortAvailability check_port_available(std::uint16_t port);

// `detect_platform`, `check_dependency`, `check_port_available`.
void register_detect_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
