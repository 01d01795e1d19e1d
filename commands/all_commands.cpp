/*
 * Fills one command table by passing it to each command family in turn. A family adds its own
 * entries through its `register_commands`, so a new one needs both its include and its call here
 * before the page can reach its commands through this table.
 */
#include "commands/all_commands.h"

#include "commands/account/commands.h"
#include "commands/channels/commands.h"
#include "commands/deploy/commands.h"
#include "commands/gateway/commands.h"
#include "commands/host_integration/commands.h"
#include "commands/skills/commands.h"
#include "commands/telemetry/commands.h"
#include "commands/tidewick_sdk/commands.h"
#include "commands/token/commands.h"
#include "commands/upgrade/commands.h"

namespace tw::commands {

void register_all_commands(cmd::CommandTable& table) {
  sdk::register_commands(table);
  gateway::register_commands(table);
  deploy::register_commands(table);
  upgrade::register_commands(table);
  channels::register_commands(table);
  skills::register_commands(table);
  account::register_commands(table);
  token::register_commands(table);
  telemetry::register_commands(table);
  host_integration::register_commands(table);
}

}  // namespace tw::commands
