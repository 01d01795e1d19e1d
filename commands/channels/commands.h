#pragma once
// The channels family's commands: chat channels, channel plug-ins, channel configuration and the distribution-channel id.
#include "base/command_table.h"

namespace tw::commands::channels {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::commands::channels
