#pragma once
// The skills family's commands: the skill registry: search, browse, detail, readme and install.
#include "base/command_table.h"

namespace tw::commands::skills {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::commands::skills
