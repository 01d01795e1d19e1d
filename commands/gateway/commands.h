#pragma once
// The Gateway family's commands: start, stop, restart, status, system
// resources, port, token, dashboard, install path, version, install script,
// and the doctor, onboarding and model commands.
#include "base/command_table.h"

namespace tw::commands::gateway {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::commands::gateway
