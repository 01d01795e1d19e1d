/*
 * Adds the family's three groups of commands to the table, so that a caller needs a single call
 * for all of them.
 */
#include "commands/host_integration/commands.h"

#include "commands/host_integration/cleanup.h"
#include "commands/host_integration/installer_lang.h"
#include "commands/host_integration/shell_integration.h"

namespace tw::commands::host_integration {

void register_commands(cmd::CommandTable& table) {
  register_installer_lang_commands(table);
  register_shell_integration_commands(table);
  register_cleanup_commands(table);
}

}  // namespace tw::commands::host_integration
