#pragma once
// The platform update check: the installed Node.js and platform package
// against the CDN manifest, with the files to download for each component
// that is older. It only reads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tw::commands::upgrade {

struct ComponentUpdate {
  std::string name;  // "node" or "tidewick"
  std::optional<std::string> current_version;
  std::string target_version;
  std::string download_url;  // empty when the manifest has no file for this platform
  std::uint64_t size = 0;
  std::string sha256;
};
void to_json(json::Record& j, const ComponentUpdate& c);

struct UpdateCheckResult {
  bool has_update = false;
  std::vector<ComponentUpdate> components;  // the runtime first, then the platform
  std::uint64_t total_download_size = 0;
};
void to_json(json::Record& j, const UpdateCheckResult& r);

// Compares the manifest with what the tools folder holds (none: nothing is
// installed), looking only at the packages of `platform_key`. Error: the
// manifest does not parse ("manifest 解析失败: <description>").
Result<UpdateCheckResult> check_cli_update(std::string_view manifest_json,
                                           const std::optional<std::filesystem::path>& tools_dir,
                                           std::string_view platform_key);

}  // namespace tw::commands::upgrade
