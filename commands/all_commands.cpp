#include "commands/all_commands.h"

#include "commands/tidewick_sdk/commands.h"

namespace tw::commands {

void register_all_commands(cmd::CommandTable& table) {
  sdk::register_commands(table);
}

}  // namespace tw::commands
