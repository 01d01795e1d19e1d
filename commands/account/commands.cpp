/*
 * Connects the account command names to the functions that do the work. The handlers that need the
 * service address look it up on each call, not at registration, and the two client requests also
 * build a fresh HTTP client each time.
 */
#include "commands/account/commands.h"

#include <optional>
#include <string>

#include "commands/account/client.h"
#include "commands/account/login.h"
#include "commands/account/login_window.h"
#include "commands/account/service.h"
#include "commands/channels/union_id.h"

namespace tw::commands::account {

using cmd::App;
using cmd::Arg;
using cmd::Mode;
using cmd::Opt;
using AppRef = std::reference_wrapper<AppHandle>;
using Text = const std::string&;

void register_commands(cmd::CommandTable& t) {
  // The argument names follow the order of the handler's parameters. Both are strings, so swapping
  // them would still compile and send the wrong values.
  t.add(
      "get_base_info", Mode::Async,
      [](Text pcid, Text user_token) {
        return get_base_info(passport_http_client(), account_service_base(), pcid, user_token);
      },
      Arg<std::string>("pcid"), Arg<std::string>("userToken"));
  t.add(
      "get_client_device_id", Mode::Async,
      [](Text pcid, const std::optional<std::string>& user_token) {
        // The token is optional here; without it the device request goes out with no user_token
        // key.
        return get_client_device_id(passport_http_client(), account_service_base(), pcid,
                                    user_token);
      },
      Arg<std::string>("pcid"), Opt<std::string>("userToken"));

  t.add_blocking("get_login_url", Mode::Sync,
                 [] { return login_page_url(account_service_base(), channels::get_union_id()); });
  t.add("open_login_page", Mode::Async, [] { return open_login_page(account_service_base()); });
  t.add(
      "open_login_window", Mode::Async,
      [](AppRef app) { return open_login_window(app.get(), account_service_base()); }, App{});
  t.add(
      "clear_login_session", Mode::Async, [](AppRef app) { clear_login_session(app.get()); },
      App{});
}

}  // namespace tw::commands::account
