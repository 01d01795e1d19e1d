#pragma once
// The channel family's commands against the fake platform.
#include "commands/channels/commands.h"
#include "tests/commands/platform_commands.h"

namespace tw::commands::channels::testing {

using commands::testing::LogCapture;
using commands::testing::text_json;
using ChannelCommands = commands::testing::PlatformCommandsFor<register_commands>;
using V = std::vector<std::string>;

// The argument lists the fake platform received, in order.
inline std::vector<V> argvs(const sdk::testing::PlatformHome& home) {
  std::vector<V> out;
  for (const auto& c : home.calls())
    out.push_back(c["argv"].get<V>());
  return out;
}

}  // namespace tw::commands::channels::testing
