#pragma once
// The script placed in the top-level frame of every page before its own
// scripts run. It defines `window.__TIDEWICK__` (invoke, listen, the window's
// label) only on pages of the app's own origin; the shell checks the origin
// again for every message.
//
// The page's channel to the shell is a message handler whose name is drawn
// at random for each window and written only into this script: WebKit offers
// the handlers to every frame but does not list their names, so a sub-frame
// (a remote iframe, a data: or sandboxed frame) cannot post to it.
#include <string>
#include <string_view>

#include "base/result.h"

namespace tw::shell {

// A fresh channel name: "tw_" and 32 hexadecimal digits from the system's
// random source.
Result<std::string> new_channel_name();

// What the top frame's script posts just before the page reads the
// clipboard: WebKit's permission request does not say which frame asks, so
// only a read announced by the top frame is granted.
inline constexpr std::string_view kClipboardReadNotice = "clipboard-read";

std::string bridge_script(std::string_view window_label, std::string_view channel);

}  // namespace tw::shell
