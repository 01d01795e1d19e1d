#include "commands/telemetry/commands.h"

namespace tw::commands::telemetry {

void register_commands(cmd::CommandTable&) {}

}  // namespace tw::commands::telemetry
