/*
 * Binds the channel family's command names to the functions that carry them out. An entry gives
 * the name, the mode, a callable and then one descriptor for each parameter, in the callable's
 * order: `App` for the application handle, `Arg` for a named argument, `Opt` for one that may be
 * left out. The callables only adapt arguments, so checks and error texts belong to the functions
 * behind them.
 */
#include "commands/channels/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/channels/config_writer.h"
#include "commands/channels/manage.h"
#include "commands/channels/plugins.h"
#include "commands/channels/status.h"
#include "commands/channels/union_id.h"

namespace tw::commands::channels {

using cmd::App;
using cmd::Arg;
using cmd::Mode;
using cmd::Opt;
using AppRef = std::reference_wrapper<AppHandle>;
using Text = const std::string&;

void register_commands(cmd::CommandTable& t) {
  t.add("list_channels", Mode::Async, [] { return list_channels(); });
  t.add("get_channels_status", Mode::Async, [] { return get_channels_status(); });
  // The handle arrives in a reference wrapper; `get()` unwraps it, and the function behind takes
  // it as its event sink.
  t.add(
      "add_channel", Mode::Async,
      [](AppRef app, Text channel, const std::vector<std::string>& flags) {
        return add_channel(app.get(), channel, flags);
      },
      App{}, Arg<std::string>("channel"), Arg<std::vector<std::string>>("flags"));
  t.add(
      "remove_channel", Mode::Async,
      [](AppRef app, Text channel) { return remove_channel(app.get(), channel); }, App{},
      Arg<std::string>("channel"));
  // Without `lines` the log reader receives an empty optional.
  t.add(
      "get_channel_logs", Mode::Async,
      [](Text channel, std::optional<std::uint32_t> lines) {
        return get_channel_logs(channel, lines);
      },
      Arg<std::string>("channel"), Opt<std::uint32_t>("lines"));
  t.add(
      "launch_channel_login", Mode::Async,
      [](Text channel) { return launch_channel_login(channel); }, Arg<std::string>("channel"));
  t.add(
      "write_channel_config", Mode::Async,
      [](Text channel, json::Value config) {
        return write_channel_config(channel, std::move(config));
      },
      Arg<std::string>("channel"), Arg<json::Value>("config"));

  t.add("list_plugins", Mode::Async, [] { return list_plugins(); });
  t.add(
      "install_channel_plugin", Mode::Async,
      [](AppRef app, Text package) { return install_channel_plugin(app.get(), package); }, App{},
      Arg<std::string>("package"));
  // The three calls on an installed plug-in's id.
  using IdCall = Result<bool> (*)(EventSink&, const std::string&);
  // The shared signature lets one lambda serve all three. It copies `body`, because the loop
  // variable is gone by the time a command runs.
  for (auto [name, body] :
       {std::pair<const char*, IdCall>{"uninstall_channel_plugin", uninstall_channel_plugin},
        {"enable_channel_plugin", enable_channel_plugin},
        {"disable_channel_plugin", disable_channel_plugin}})
    t.add(
        name, Mode::Async, [body](AppRef app, Text id) { return body(app.get(), id); }, App{},
        Arg<std::string>("id"));

  // The one entry here added as blocking and in Sync mode.
  t.add_blocking("get_union_id_cmd", Mode::Sync, [] { return get_union_id(); });
}

}  // namespace tw::commands::channels
