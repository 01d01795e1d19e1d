/*
 * Binds the command names the front end calls to the functions that do the work. The handlers are
 * thin: they unwrap the application handle, fill in defaults for optional arguments and pass the
 * result back. For each entry the argument descriptors after the handler stand in the same order
 * as its parameters, so the two lists have to change together.
 */
#include "commands/gateway/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/gateway/install_script.h"
#include "commands/gateway/models.h"
#include "commands/gateway/port.h"
#include "commands/gateway/start.h"
#include "commands/gateway/status.h"
#include "commands/gateway/stop.h"
#include "commands/gateway/version.h"

namespace tw::commands::gateway {

using cmd::App;
using cmd::Arg;
using cmd::Mode;
using cmd::Opt;
using AppRef = std::reference_wrapper<AppHandle>;
using OptText = std::optional<std::string>;

void register_commands(cmd::CommandTable& t) {
  register_model_commands(t);
  // A missing `silent` counts as false, while a missing path is passed on as an empty optional.
  t.add(
      "start_gateway", Mode::Async,
      [](AppRef app, OptText bin, std::optional<bool> silent) {
        return start_gateway(app.get(), bin, silent.value_or(false));
      },
      App{}, Opt<std::string>("tidewickBin"), Opt<bool>("silent"));
  // The stop takes the path of the CLI like the other Gateway commands and
  // has no use for it.
  t.add(
      "stop_gateway", Mode::Async, [](AppRef app, OptText) { return stop_gateway(app.get()); },
      App{}, Opt<std::string>("tidewickBin"));
  // Unlike the stop, a restart hands the CLI path on, since it also has to start the Gateway.
  t.add(
      "restart_gateway", Mode::Async,
      [](AppRef app, OptText bin) { return restart_gateway(app.get(), bin); }, App{},
      Opt<std::string>("tidewickBin"));
  // The path is accepted here but not used; the status check gets only the application handle.
  t.add(
      "check_gateway_status", Mode::Async,
      [](AppRef app, OptText) { return check_gateway_status(app.get()); }, App{},
      Opt<std::string>("tidewickBin"));
  t.add("get_system_resources", Mode::Async, [] { return get_system_resources(); });

  t.add("get_config_gateway_port", Mode::Async,
        [] { return json::Value(get_config_gateway_port()); });
  // The 16-bit type limits the port to 0 through 65535; the handler adds no check of its own.
  t.add(
      "update_gateway_port", Mode::Async,
      [](std::uint16_t port) { return update_gateway_port(port); }, Arg<std::uint16_t>("port"));
  t.add("get_gateway_token", Mode::Async, [] { return get_gateway_token(); });
  t.add(
      "open_dashboard", Mode::Async,
      [](std::uint16_t port) {
        // Lives only for this call, so `open_dashboard` must be finished with the opener when it
        // returns.
        host::SystemOpener opener;
        return open_dashboard(port, opener);
      },
      Arg<std::uint16_t>("port"));
  t.add(
      "save_install_path", Mode::Async,
      [](const std::string& path) { return save_install_path(path); },
      Arg<std::string>("installPath"));
  t.add("get_install_path", Mode::Async, [] { return get_install_path(); });

  // The path is accepted and dropped, as in the status check.
  t.add(
      "get_tidewick_version", Mode::Async, [](OptText) { return get_tidewick_version(); },
      Opt<std::string>("tidewickBin"));
  t.add(
      "run_install_script", Mode::Async,
      [](AppRef app, const std::string& type, const std::vector<std::string>& flags) {
        return run_install_script(app.get(), type, flags);
      },
      App{}, Arg<std::string>("scriptType"), Arg<std::vector<std::string>>("flags"));
}

}  // namespace tw::commands::gateway
