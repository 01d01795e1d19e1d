#pragma once
// Builds the one command table of the program from every module's
// declarations, and the hook the shell hands each call of the page to.
#include <memory>

#include "base/command_table.h"
#include "platform/host/disks.h"
#include "platform/host/host_profile.h"
#include "platform/host/opener.h"

namespace tw::app {

// Host services the inline commands use; tests pass fakes.
struct HostServices {
  std::shared_ptr<host::DiskLister> disks;
  std::shared_ptr<host::Opener> opener;
  const host::HostProfile* profile = nullptr;
};

HostServices system_host_services();

// The services must outlive the table.
cmd::CommandTable build_command_table(const HostServices& services);

// Returns false (and leaves the call unanswered) for a name not in the table;
// the shell then rejects it with "Command {name} not found".
bool dispatch_command(const cmd::CommandTable& table, cmd::Invocation invocation,
                      const cmd::Context& context);

}  // namespace tw::app
