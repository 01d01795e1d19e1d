#pragma once
// The login page of the account service in a window of its own. The page
// reports a sign-in through `window.cefQuery`, which our script supplies on
// the service's own pages only; the script turns the report into a
// navigation to a callback address that the window's navigation handler
// intercepts, turns into the event "login-success", and never loads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_handle.h"

namespace tw::commands::account {

inline constexpr std::string_view kLoginWindowLabel = "login";
inline constexpr std::string_view kLoginSuccessEvent = "login-success";
inline constexpr std::string_view kLoginCallbackPath = "/login-callback";

// base + "/clientlogin?app_id=701&union_id=<id>&version=<version>".
std::string login_page_url(std::string_view base, std::uint32_t union_id);

struct LoginSuccessPayload {
  std::string user_token;
  std::int64_t expire_time = 0;
};
std::string login_success_json(const LoginSuccessPayload& payload);

// What a navigation to `target` is: an ordinary one (not on the callback
// host and path, whatever the scheme), or the hand-back with the token and
// expiry read from its query (a payload without a token is no sign-in).
struct HandBack {
  bool intercepted = false;
  LoginSuccessPayload payload;
};
HandBack read_hand_back(std::string_view target, std::string_view callback_host);

// The callback host of one login window: a fresh random name under the
// reserved top-level domain ".invalid", known only to that window's script,
// so a frame of another origin cannot forge the hand-back.
Result<std::string> new_callback_host();

// The script placed at the start of every main-frame document of the login
// window. It defines `window.cefQuery` only on pages of `service_origin`.
std::string login_bridge_script(std::string_view service_origin, std::string_view callback_host);

// The window's navigation handler: true lets the navigation load. A
// hand-back is honoured only while the window shows a page of the service's
// origin; then, with a token, "login-success" goes to every window; either
// way the window is closed once the handler has returned, and the callback
// address is never loaded.
bool on_login_navigation(AppHandle& app, std::string_view target, std::string_view current_page,
                         std::string_view service_origin, std::string_view callback_host);

}  // namespace tw::commands::account
