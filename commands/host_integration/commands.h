#pragma once
// The host-integration family's commands: the installer language, shell
// integration, terminals and the clean-up of an old installation.
#include "base/command_table.h"

namespace tw::commands::host_integration {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::commands::host_integration
