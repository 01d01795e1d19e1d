/*
 * Decides what happens when a window is asked to close, and carries it out. The decision is a pure
 * function of the label, the exit flag and a callback; the event hook supplies these and acts on
 * the result.
 */
#include "app/window_rules.h"

#include <atomic>

#include "app/app_settings.h"
#include "base/log.h"

namespace tw::app {

namespace {
// Atomic because a command sets it and the window hook reads it, possibly on different threads.
std::atomic<bool> g_exit_requested{false};
}

CloseAction decide_close(std::string_view label, bool exit_requested,
                         const std::function<bool()>& close_to_tray) {
  if (label != "main") return CloseAction::Pass;
  // Comes before the setting, so a requested exit goes through without reading the settings file.
  if (exit_requested) return CloseAction::CloseWithExitBanner;
  return close_to_tray() ? CloseAction::HideToTray : CloseAction::Close;
}

void set_exit_requested() {
  g_exit_requested.store(true);
}
bool exit_requested() {
  return g_exit_requested.load();
}

void on_window_event(shell::App& app, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEventKind::CloseRequested) return;
  switch (decide_close(event.label(), exit_requested(),
                       [] { return load_app_settings().close_to_tray; })) {
    case CloseAction::Pass:
    case CloseAction::Close:
      break;
    case CloseAction::CloseWithExitBanner:
      log::kApp.info("===== Tidewick App 退出（用户请求） =====");
      break;
    case CloseAction::HideToTray:
      // Without this the window would go on closing after being hidden.
      event.prevent_close();
      app.hide("main");
      log::kApp.info("[window] 主窗口最小化到托盘");
      break;
  }
}

}  // namespace tw::app
