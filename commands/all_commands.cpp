#include "commands/all_commands.h"

namespace tw::commands {

void register_all_commands(cmd::CommandTable& table) {
  (void)table;
}

}  // namespace tw::commands
