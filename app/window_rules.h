#pragma once
// What a close request does: `main` hides to the tray unless the page asked
// to exit first or the user turned `close_to_tray` off.
#include <functional>
#include <string_view>

#include "platform/shell/shell_app.h"

namespace tw::app {

enum class CloseAction { Pass, CloseWithExitBanner, Close, HideToTray };

// `close_to_tray` is only asked when the rule needs it.
CloseAction decide_close(std::string_view label, bool exit_requested,
                         const std::function<bool()>& close_to_tray);

// Set by `request_exit`, never cleared.
void set_exit_requested();
bool exit_requested();

// The window-event hook.
void on_window_event(shell::App& app, shell::WindowEvent& event);

}  // namespace tw::app
