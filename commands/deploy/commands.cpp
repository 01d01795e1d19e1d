/*
 * Fills the one command table it is given by handing it to each deploy area's own register
 * function in turn. A new area needs its header included above and its call added to this list
 * before its commands can be found.
 */
#include "commands/deploy/commands.h"

#include "commands/deploy/detect.h"
#include "commands/deploy/download.h"
#include "commands/deploy/key_check.h"
#include "commands/deploy/manifest.h"
#include "commands/deploy/node.h"
#include "commands/deploy/npm.h"
#include "commands/deploy/path_env.h"
#include "commands/deploy/source_select.h"
#include "commands/deploy/speed_test.h"

namespace tw::commands::deploy {

void register_commands(cmd::CommandTable& table) {
  register_detect_commands(table);
  register_manifest_commands(table);
  register_source_select_commands(table);
  register_speed_test_commands(table);
  register_download_commands(table);
  register_node_commands(table);
  register_npm_commands(table);
  register_path_env_commands(table);
  register_key_check_commands(table);
}

}  // namespace tw::commands::deploy
