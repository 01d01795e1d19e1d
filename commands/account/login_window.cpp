/*
 * Brings the account service's login page to the user, either in the system browser or in a
 * private window of the program's own. Both routes build the same address from the base and the
 * union id. The window route also derives the service's origin and a random callback host, and
 * gives both to the page script and the navigation handler, which must agree on them.
 */
#include "commands/account/login_window.h"

#include "commands/account/login.h"
#include "commands/account/service.h"
#include "commands/channels/union_id.h"
#include "platform/host/opener.h"

namespace tw::commands::account {

Status open_login_page(const std::string& base) {
  host::SystemOpener opener;
  if (auto opened = opener.open(login_page_url(base, channels::get_union_id())); !opened)
    return err("Failed to open browser: " + opened.error());
  return {};
}

Status open_login_window(AppHandle& app, const std::string& base) {
  kMemberLog.info("[member] open_login_window called");
  std::string url = login_page_url(base, channels::get_union_id());
  // A fresh window each time, so the page shows a fresh code.
  app.destroy_window(kLoginWindowLabel);
  std::string service_origin = origin_of(url);
  if (service_origin.empty()) return err("Failed to parse URL: no scheme and host in the address");
  auto callback_host = new_callback_host();
  if (!callback_host) return err("Failed to create login window: " + callback_host.error());

  WebWindowOptions login_window;
  login_window.label = std::string(kLoginWindowLabel);
  login_window.url = url;
  login_window.title = "扫码登录";
  login_window.width = 460;
  login_window.height = 560;
  login_window.center = true;
  login_window.private_browsing = true;
  login_window.main_frame_script = login_bridge_script(service_origin, *callback_host);
  // The handler outlives this call, so it owns copies of both strings; `app` is held by reference
  // and must outlive the window.
  login_window.on_navigation = [&app, service_origin, host = *callback_host](
                                   std::string_view target, std::string_view page) {
    return on_login_navigation(app, target, page, service_origin, host);
  };
  if (auto opened = app.open_web_window(std::move(login_window)); !opened)
    return err("Failed to create login window: " + opened.error());
  return {};
}

void clear_login_session(AppHandle& app) {
  kMemberLog.info("[member] clear_login_session called");
  // Clearing comes first because the data is reached through the window's label.
  app.clear_browsing_data(kLoginWindowLabel);
  app.destroy_window(kLoginWindowLabel);
}

}  // namespace tw::commands::account
