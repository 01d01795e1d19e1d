#pragma once
// The tray icon and its menu, as the application sets them up. No GTK here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/shell/app_context.h"

namespace tw::shell {

struct TrayMenuEntry {
  std::string id;  // empty for a separator
  std::string text;
};

struct TrayConfig {
  std::string id;  // names the icon for the desktop (the application identifier)
  Icon icon;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  std::function<void(const std::string& id)> on_menu;  // main thread
  std::function<void()> on_activate;                   // the desktop's activation, if any
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Main thread only.
  virtual Status set_item_text(std::string_view id, std::string_view text) = 0;
  virtual std::string item_text(std::string_view id) const = 0;
};

}  // namespace tw::shell
