/*
 * Creates the host services, fills one command table from four registration functions and passes
 * invocations on to it by name.
 */
#include "app/command_registry.h"

#include "app/app_settings.h"
#include "app/setup.h"
#include "app/utility_commands.h"
#include "commands/all_commands.h"

namespace tw::app {

HostServices system_host_services() {
  return HostServices{std::make_shared<host::SystemDiskLister>(),
                      std::make_shared<host::SystemOpener>(), &host::current_profile()};
}

cmd::CommandTable build_command_table(const HostServices& services) {
  cmd::CommandTable table;
  // The table gets bare pointers and no share in the ownership, so the shared pointers in
  // `services` must stay alive while commands can run.
  register_utility_commands(table, {services.disks.get(), services.profile, services.opener.get()});
  register_settings_commands(table);
  register_lifecycle_commands(table);
  commands::register_all_commands(table);
  return table;
}

bool dispatch_command(const cmd::CommandTable& table, cmd::Invocation invocation,
                      const cmd::Context& context) {
  return table.dispatch(std::move(invocation), context);
}

}  // namespace tw::app
