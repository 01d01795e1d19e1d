#pragma once
// The doctor, onboarding and model command tests run this module's commands
// against the fake platform.
#include "commands/gateway/models.h"
#include "tests/commands/platform_commands.h"

namespace tw::commands::testing {

using PlatformCommands = PlatformCommandsFor<gateway::register_model_commands>;

}  // namespace tw::commands::testing
