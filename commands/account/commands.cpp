#include "commands/account/commands.h"

namespace tw::commands::account {

void register_commands(cmd::CommandTable&) {}

}  // namespace tw::commands::account
