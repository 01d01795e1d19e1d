#pragma once
// The Node.js pin checks of the tiered upgrade: the platform is installed only
// with the Node.js version the manifest pins, never with an unchecked one.
// Also the Node.js executable the platform step uses when no archive comes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "platform/host/host_profile.h"

namespace tw::commands::upgrade {

struct PinInputs {
  std::optional<std::string> archive;  // the upgrade's `nodeArchive`
  std::optional<std::string> target;   // `targetNodeVersion` as given (trimmed here)
  std::string pinned;                  // the manifest's node version, trimmed, not empty
  std::filesystem::path tools_dir;
};

// What the checks decide: go on; reject the call with the text; or answer
// `success` false with the text as the error.
struct PinPass {};
struct PinReject {
  std::string text;
};
struct PinRefuse {
  std::string text;
};
using PinOutcome = std::variant<PinPass, PinReject, PinRefuse>;

// Without an archive the installed Node.js must already meet the pinned
// version; with one, the caller's target and the version in the archive's
// name (when it has one that parses) must equal it. Changes nothing on disk.
PinOutcome check_node_pins(const PinInputs& in,
                           const host::HostProfile& profile = host::current_profile());

inline constexpr std::string_view kMissingTargetNodeVersion =
    "缺少 target_node_version 参数（应传 manifest.node.version），拒绝安装未校验版本的 node";

// The target itself; without one, an error with kMissingTargetNodeVersion.
Result<std::string> require_target_node_version(const std::optional<std::string>& target);

// The version in a Node.js archive's file name ("node-v22.14.0-linux-x64.tar.xz"
// gives "22.14.0"), when it parses.
std::optional<std::string> node_archive_version(std::string_view archive_path);

// The Node.js executable of the newest "node-" folder of the tools folder.
std::optional<std::string> find_newest_node_dir(
    const std::filesystem::path& tools_dir,
    const host::HostProfile& profile = host::current_profile());

}  // namespace tw::commands::upgrade
