/*
 * Registers the telemetry commands by passing one command table to each area's registration
 * function in turn; it keeps no state and holds no command logic.
 */
#include "commands/telemetry/commands.h"

#include "commands/telemetry/analytics_store.h"
#include "commands/telemetry/event_report.h"
#include "commands/telemetry/ga4.h"
#include "commands/telemetry/machine_id.h"
#include "commands/telemetry/popup_config.h"

namespace tw::commands::telemetry {

void register_commands(cmd::CommandTable& table) {
  register_event_report_commands(table);
  register_machine_id_commands(table);
  register_ga4_commands(table);
  register_analytics_store_commands(table);
  register_popup_config_commands(table);
}

}  // namespace tw::commands::telemetry
