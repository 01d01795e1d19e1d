#include "commands/token/commands.h"

namespace tw::commands::token {

void register_commands(cmd::CommandTable&) {}

}  // namespace tw::commands::token
