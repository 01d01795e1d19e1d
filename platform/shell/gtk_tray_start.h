#pragma once
// When the tray icon registers: after the main window's first paint, and only
// once the session bus answered on a thread of its own, so that a missing or
// slow bus never holds up the window. Internal to the shell.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tw::shell {

// Runs `then` on the main loop once `window` has painted its first frame, or
// soon when it is not shown (a start to the tray) or is hidden before that.
void after_first_paint(GtkWindow* window, std::function<void()> then);

// Connects to the session bus off the main thread; `then` runs on the main
// loop with an empty text when the bus answered, the reason otherwise.
void when_session_bus_answers(std::function<void(const std::string& failure)> then);

}  // namespace tw::shell
