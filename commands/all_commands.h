#pragma once
// Every command module's declarations, for the application to build its table.
#include "base/command_table.h"

namespace tw::commands {

void register_all_commands(cmd::CommandTable& table);

}  // namespace tw::commands
