#include "commands/upgrade/commands.h"

#include "commands/tidewick_sdk/install_config.h"
#include "commands/upgrade/snapshot.h"
#include "commands/upgrade/update_check.h"
#include "platform/host/host_profile.h"

namespace tw::commands::upgrade {

void register_commands(cmd::CommandTable& table) {
  using cmd::App;
  using cmd::Arg;
  using cmd::Mode;
  table.add(
      "check_cli_update", Mode::Async,
      [](const std::string& manifest) {
        return check_cli_update(manifest, sdk::get_tools_dir(),
                                host::current_profile().platform_key);
      },
      Arg<std::string>("manifestJson"));
  table.add(
      "install_member_deps_snapshot", Mode::Async,
      [](AppHandle& app, const std::string& manifest, const std::string& install_dir) {
        return install_member_deps_snapshot(app, manifest, install_dir);
      },
      App{}, Arg<std::string>("manifestJson"), Arg<std::string>("installDir"));
}

}  // namespace tw::commands::upgrade
