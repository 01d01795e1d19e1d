#pragma once
// The CDN manifest: what a deployment should hold, per component the version
// and per platform key the file with its size and SHA-256 digest. The maker's
// server writes it; `parse_manifest` is its one reader. Also the two network
// commands that fetch without writing a file: `fetch_cdn_manifest` (the
// manifest's text, unparsed) and `download_no_save` (a body counted and let go).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/command_table.h"
#include "base/result.h"

namespace tw::commands::deploy {

struct PackageInfo {
  std::string url;  // relative to the manifest's cdn_base_url
  std::uint64_t size = 0;
  std::string sha256;
};

struct ComponentManifest {
  std::string version;
  std::unordered_map<std::string, PackageInfo> packages;  // by platform key
};

struct Manifest {
  std::optional<std::string> updated_at;
  std::string cdn_base_url;
  std::optional<ComponentManifest> node;
  std::optional<ComponentManifest> tidewick_with_deps;
};

// Error: the reader's description of the first problem with its place,
// "<description> at line N column M".
Result<Manifest> parse_manifest(std::string_view text);

// The command error for a manifest that does not parse.
inline constexpr std::string_view kManifestParseFailed = "manifest 解析失败: ";

// `fetch_cdn_manifest` and `download_no_save`.
void register_manifest_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
