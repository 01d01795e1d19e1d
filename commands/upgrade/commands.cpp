#include "commands/upgrade/commands.h"

namespace tw::commands::upgrade {

void register_commands(cmd::CommandTable&) {}

}  // namespace tw::commands::upgrade
