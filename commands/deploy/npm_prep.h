#pragma once
// Turns the inputs of an npm install of the platform (install folder, Node.js
// path, pinned version, registry) into a ready-to-start npm process.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/events.h"
#include "base/result.h"
#include "platform/host/host_profile.h"
#include "platform/host/process.h"

namespace tw::commands::deploy {

inline constexpr std::string_view kDefaultNpmRegistry = "https://registry.npmjs.org";

struct PreparedNpmInstall {
  host::SpawnRequest process;  // streams are the caller's to set
  std::string registry;        // the effective registry, as passed to npm
  std::string package_arg;     // "tidewick@<version>"
};

// The version trimmed, or the refusal text: empty (no "latest" installs) or
// holding anything but ASCII letters, digits, "+", "-", "." and "_".
Result<std::string> validate_version(std::string_view version);

// Why a registry is not used, or nullopt when it is fine.
enum class RegistryVerdict { Accepted, Invalid, FileCdn };
// Valid: https, or http to a loopback host only (npm sends the package
// request and its answers unprotected otherwise); not on the file CDN.
RegistryVerdict judge_registry(std::string_view trimmed);

// The exact text of the anchor package.json (108 bytes).
std::string_view anchor_package_json();

// Validates, settles the registry (with "deploy:log" lines), finds Node.js
// and npm, creates the install folder and its anchor package.json.
Result<PreparedNpmInstall> prepare_npm_install(
    EventSink& app, const std::string& install_dir, const std::string& node_path,
    const std::string& version, const std::optional<std::string>& registry,
    const host::HostProfile& profile = host::current_profile());

}  // namespace tw::commands::deploy
