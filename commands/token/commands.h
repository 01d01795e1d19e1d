#pragma once
// The token family's commands: the AI token service: bridge, token store, balance, AI gateway and
// the built-in provider.
#include "base/command_table.h"

namespace tw::commands::token {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::commands::token
