#pragma once
// The telemetry family's commands: event reports, analytics, the machine identifier and the remote
// configuration.
#include "base/command_table.h"

namespace tw::commands::telemetry {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::commands::telemetry
