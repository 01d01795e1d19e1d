/*
 * Registers the skill commands by handing one provider source to the search, detail and install
 * groups in turn; the one-argument overload supplies `init_registry_provider` as that source.
 */
#include "commands/skills/commands.h"

#include "commands/skills/detail.h"
#include "commands/skills/install.h"
#include "commands/skills/search.h"

namespace tw::commands::skills {

void register_commands(cmd::CommandTable& table) {
  register_commands(table, init_registry_provider);
}

void register_commands(cmd::CommandTable& table, const ProviderSource& provider) {
  register_search_commands(table, provider);
  register_detail_commands(table, provider);
  register_install_commands(table, provider);
}

}  // namespace tw::commands::skills
