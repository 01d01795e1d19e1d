#include "commands/skills/commands.h"

namespace tw::commands::skills {

void register_commands(cmd::CommandTable&) {}

}  // namespace tw::commands::skills
