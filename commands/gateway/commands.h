#pragma once
// The front end's Gateway and platform commands: start, stop, restart,
// status, system resources, port, token, dashboard, install path, version
// and install script.
#include "base/command_table.h"

namespace tw::commands::cli {

void register_gateway_commands(cmd::CommandTable& table);

}  // namespace tw::commands::cli
