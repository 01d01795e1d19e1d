#pragma once
// The application context: everything the shell needs before the window
// system starts, built from constant data compiled into the program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/shell/asset_table.h"
#include "platform/shell/capabilities.h"

namespace tw::shell {

// The custom URI scheme of the app's own pages; every window shares this origin.
inline constexpr std::string_view kAppScheme = "tidewick";
inline constexpr std::string_view kAppHost = "localhost";
std::string app_origin();  // "tidewick://localhost"
// True when `uri` is a page of the app's own origin (scheme and host match as
// a whole, no port).
bool is_app_origin(std::string_view uri);
// A window address: absolute URIs stay, anything else names a file of the app.
std::string resolve_window_url(std::string_view url);

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct WindowConfig {
  std::string label;
  std::string url = "index.html";
  std::string title;
  bool create = true;
  bool center = false;
  std::optional<int> x, y;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
};

// Reads a window record by the configuration's keys ("label", "url",
// "width", "minWidth", "decorations", ...). Wrong types are errors.
Result<WindowConfig> window_config_from_json(const json::Value& record);

struct Icon {
  int width = 0;
  int height = 0;
  std::string rgba;  // rows from the top, 4 bytes a pixel
};

struct PackageInfo {
  std::string name;
  std::string version;
  int major = 0, minor = 0, patch = 0;
  std::string description;
  std::string package_name;
  std::string authors;
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  Icon default_icon;
  PackageInfo package;
  CapabilitySet capabilities;
  const AssetTable* assets = nullptr;
};

// The data compiled into the program.
struct EmbeddedData {
  std::string_view config_json;
  std::string_view permissions_json;
  std::vector<std::string_view> capability_jsons;
  std::string_view icon_rgba;  // 16 x 16
  const AssetTable* assets = nullptr;
};

Result<AppContext> generate_context(const EmbeddedData& data);

}  // namespace tw::shell
