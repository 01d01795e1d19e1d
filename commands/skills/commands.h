#pragma once
// The skills family's commands: the skill registry: search, browse, detail, readme and install.
#include "base/command_table.h"
#include "commands/skills/registry.h"

namespace tw::commands::skills {

void register_commands(cmd::CommandTable& table);
// The same commands with the client `provider` gives (tests point it at a fake).
void register_commands(cmd::CommandTable& table, const ProviderSource& provider);

}  // namespace tw::commands::skills
