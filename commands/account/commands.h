#pragma once
// The account family's commands: the maker's account service.
#include "base/command_table.h"

namespace tw::commands::account {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::commands::account
