#pragma once
// The script placed in every page before its own scripts run. It defines
// `window.__TIDEWICK__` (invoke, listen, the window's label) only on pages of
// the app's own origin; the shell checks the origin again for every message.
#include <string>
#include <string_view>

namespace tw::shell {

inline constexpr std::string_view kMessageHandler = "tw";

std::string bridge_script(std::string_view window_label);

}  // namespace tw::shell
