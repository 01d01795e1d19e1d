#pragma once
// The deploy family's commands: PC detection, download sources, manifest,
// downloads, the Node.js and npm installs, the user's Path and the key check.
#include "base/command_table.h"

namespace tw::commands::deploy {

void register_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
