#include "commands/tidewick_sdk/npm_locator.h"

#include <system_error>

#include "commands/tidewick_sdk/discovery.h"

namespace tw::sdk {

namespace fs = std::filesystem;

std::optional<host::SpawnRequest> npm_command_for_node_dir(const fs::path& dir,
                                                           const host::HostProfile& profile) {
  std::error_code ec;
  const fs::path node = node_executable_in(dir, profile);
  if (!fs::exists(node, ec)) return std::nullopt;
  // On Windows the executable sits in the Node.js folder itself; elsewhere in
  // its `bin`, with npm under the folder above.
  const bool bin_layout = profile.node_bin_dir(fs::path("root")) != fs::path("root");
  const fs::path root = bin_layout ? dir.parent_path() : dir;
  const fs::path cli = profile.npm_cli_script(root);
  if (!fs::exists(cli, ec)) return std::nullopt;
  host::SpawnRequest request;
  request.program = node.string();
  request.args = {cli.string()};
  return request;
}

}  // namespace tw::sdk
