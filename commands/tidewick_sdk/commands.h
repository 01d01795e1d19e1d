#pragma once
// The SDK's command for the front end: `is_tidewick_deployed`.
#include "base/command_table.h"

namespace tw::sdk {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::sdk
