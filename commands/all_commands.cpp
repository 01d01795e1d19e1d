#include "commands/all_commands.h"

#include "commands/cli_gateway_commands.h"
#include "commands/cli_models.h"
#include "commands/detect.h"
#include "commands/install_node.h"
#include "commands/install_npm.h"
#include "commands/install_path_env.h"
#include "commands/installer_lang.h"
#include "commands/network_download.h"
#include "commands/network_key_check.h"
#include "commands/network_manifest.h"
#include "commands/network_source_select.h"
#include "commands/network_speed_test.h"
#include "commands/tidewick_sdk/commands.h"

namespace tw::commands {

void register_all_commands(cmd::CommandTable& table) {
  sdk::register_commands(table);
  cli::register_gateway_commands(table);
  cli_models::register_commands(table);
  network_download::register_commands(table);
  install_node::register_commands(table);
  install_npm::register_commands(table);
  network_manifest::register_commands(table);
  network_source_select::register_commands(table);
  network_speed_test::register_commands(table);
  network_key_check::register_commands(table);
  install_path_env::register_commands(table);
  installer_lang::register_commands(table);
  detect::register_commands(table);
}

}  // namespace tw::commands
