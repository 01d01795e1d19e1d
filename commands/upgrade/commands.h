#pragma once
// The upgrade family's commands: the tiered platform upgrade, installed versions and the update check, dependency snapshots, the old-layout migration, and the program's own update.
#include "base/command_table.h"

namespace tw::commands::upgrade {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::commands::upgrade
