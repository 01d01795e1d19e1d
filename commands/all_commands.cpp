#include "commands/all_commands.h"

#include "commands/cli_gateway_commands.h"
#include "commands/install_node.h"
#include "commands/install_npm.h"
#include "commands/network_download.h"
#include "commands/tidewick_sdk/commands.h"

namespace tw::commands {

void register_all_commands(cmd::CommandTable& table) {
  sdk::register_commands(table);
  cli::register_gateway_commands(table);
  network_download::register_commands(table);
  install_node::register_commands(table);
  install_npm::register_commands(table);
}

}  // namespace tw::commands
