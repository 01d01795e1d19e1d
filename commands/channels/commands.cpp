#include "commands/channels/commands.h"

namespace tw::commands::channels {

void register_commands(cmd::CommandTable&) {}

}  // namespace tw::commands::channels
