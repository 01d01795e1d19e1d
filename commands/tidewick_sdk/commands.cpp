/*
 * Hooks the deployment check from discovery into the command table, without arguments.
 */
#include "commands/tidewick_sdk/commands.h"

#include "commands/tidewick_sdk/discovery.h"

namespace tw::sdk {

void register_commands(cmd::CommandTable& table) {
  table.add_blocking("is_tidewick_deployed", cmd::Mode::Sync,
                     [] { return is_tidewick_deployed(); });
}

}  // namespace tw::sdk
