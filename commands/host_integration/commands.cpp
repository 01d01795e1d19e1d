#include "commands/host_integration/commands.h"

#include "commands/host_integration/installer_lang.h"

namespace tw::commands::host_integration {

void register_commands(cmd::CommandTable& table) {
  register_installer_lang_commands(table);
}

}  // namespace tw::commands::host_integration
