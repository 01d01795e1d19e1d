/*
 * Builds the application context from data compiled into the program and settles which addresses
 * belong to the app's own pages. generate_context parses the configuration, turns each window
 * record into a WindowConfig, then adds icon, package details, capabilities and the asset table.
 * The first problem met ends the build with an error, so a caller gets a complete context or none.
 */
#include "platform/shell/app_context.h"

#include <charconv>

#include "base/text.h"

namespace tw::shell {

namespace {

// A missing or null key is a success that leaves `out` alone, which is how the defaults in
// WindowConfig survive. Another type than the field's is an error naming the key.
template <typename T>
Status read(const json::Value& rec, const char* key, T& out) {
  auto it = rec.find(key);
  if (it == rec.end() || it->is_null()) return {};
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean())
      return err(std::string("window setting `") + key + "` must be a boolean");
    out = it->get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return err(std::string("window setting `") + key + "` must be a string");
    out = it->get<std::string>();
  } else {
    if (!it->is_number()) return err(std::string("window setting `") + key + "` must be a number");
    // Fractions are cut off: 800.9 becomes 800.
    out = static_cast<int>(it->get<double>());
  }
  return {};
}

template <typename T>
Status read(const json::Value& rec, const char* key, std::optional<T>& out) {
  // Absence has to be caught here: the plain reader reports success for it, and the optional would
  // then hold 0 instead of staying empty.
  if (!rec.contains(key) || rec[key].is_null()) return {};
  T value{};
  auto st = read(rec, key, value);
  if (st) out = value;
  return st;
}

Result<std::vector<int>> semver(std::string_view text) {
  std::vector<int> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto dot = text.find('.', start);
    auto piece = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    int n = 0;
    auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (ec != std::errc{} || p != piece.data() + piece.size()) break;
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return err("version is not major.minor.patch: " + std::string(text));
  return parts;
}

// A value of another type is treated like a missing key and gives an empty string.
std::string string_at(const json::Value& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string app_origin() {
  return std::string(kAppScheme) + "://" + std::string(kAppHost);
}

bool is_app_origin(std::string_view uri) {
  auto colon = uri.find("://");
  if (colon == std::string_view::npos) return false;
  if (text::ascii_lower(uri.substr(0, colon)) != kAppScheme) return false;
  auto rest = uri.substr(colon + 3);
  auto end = rest.find_first_of("/?#");
  return text::ascii_lower(rest.substr(0, end)) == kAppHost;
}

std::string resolve_window_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos || url.rfind("about:", 0) == 0)
    return std::string(url);
  std::string path(url);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return app_origin() + path;
}

Result<WindowConfig> window_config_from_json(const json::Value& rec) {
  if (!rec.is_object()) return err("a window record must be a JSON object");
  WindowConfig w;
  // The initialisers run in the order written and none is skipped after a failure; the loop below
  // then reports the first failed key in this order.
  Status steps[] = {
      read(rec, "label", w.label),
      read(rec, "url", w.url),
      read(rec, "title", w.title),
      read(rec, "create", w.create),
      read(rec, "center", w.center),
      read(rec, "x", w.x),
      read(rec, "y", w.y),
      read(rec, "width", w.width),
      read(rec, "height", w.height),
      read(rec, "minWidth", w.min_width),
      read(rec, "minHeight", w.min_height),
      read(rec, "maxWidth", w.max_width),
      read(rec, "maxHeight", w.max_height),
      read(rec, "resizable", w.resizable),
      read(rec, "maximizable", w.maximizable),
      read(rec, "minimizable", w.minimizable),
      read(rec, "closable", w.closable),
      read(rec, "fullscreen", w.fullscreen),
      read(rec, "focus", w.focus),
      read(rec, "transparent", w.transparent),
      read(rec, "maximized", w.maximized),
      read(rec, "visible", w.visible),
      read(rec, "decorations", w.decorations),
      read(rec, "alwaysOnTop", w.always_on_top),
      read(rec, "skipTaskbar", w.skip_taskbar),
      read(rec, "shadow", w.shadow),
      read(rec, "dragDropEnabled", w.drag_drop_enabled),
      read(rec, "zoomHotkeysEnabled", w.zoom_hotkeys_enabled),
      read(rec, "incognito", w.incognito),
  };
  for (auto& st : steps)
    if (!st) return err(st.error());
  // The label has no default, so a record without one ends up here as well.
  if (w.label.empty()) return err("a window needs a label");
  if (w.width <= 0 || w.height <= 0) return err("window size must be positive");
  return w;
}

Result<AppContext> generate_context(const EmbeddedData& data) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // test turns into an error.
  auto config = json::Value::parse(data.config_json, nullptr, false);
  if (config.is_discarded() || !config.is_object())
    return err("the application configuration is not a JSON object");

  AppContext ctx;
  ctx.identity = {string_at(config, "productName"), string_at(config, "version"),
                  string_at(config, "identifier")};
  if (ctx.identity.identifier.empty())
    return err("the application configuration has no identifier");

  // A configuration without "app" or "windows" is valid and gives an empty window list; one bad
  // record fails the whole context.
  if (auto app = config.find("app"); app != config.end() && app->contains("windows")) {
    for (const auto& rec : (*app)["windows"]) {
      auto w = window_config_from_json(rec);
      if (!w) return err(w.error());
      ctx.windows.push_back(std::move(*w));
    }
  }

  // Exactly 1024 bytes: 256 pixels of 4 bytes each.
  if (data.icon_rgba.size() != 16 * 16 * 4)
    return err("the default window icon is not 16 x 16 RGBA");
  ctx.default_icon = {16, 16, std::string(data.icon_rgba)};

  const json::Value pkg = config.value("package", json::Value::object());
  ctx.package.name = ctx.identity.product_name;
  ctx.package.version = ctx.identity.version;
  // The version is mandatory in effect: a missing one was read as an empty string, which has no
  // three numbers.
  auto parts = semver(ctx.identity.version);
  if (!parts) return err(parts.error());
  ctx.package.major = (*parts)[0];
  ctx.package.minor = (*parts)[1];
  ctx.package.patch = (*parts)[2];
  ctx.package.description = string_at(pkg, "description");
  ctx.package.package_name = string_at(pkg, "packageName");
  ctx.package.authors = string_at(pkg, "authors");

  auto caps = CapabilitySet::from_json(data.permissions_json, data.capability_jsons);
  if (!caps) return err(caps.error());
  ctx.capabilities = std::move(*caps);
  // Only the pointer is copied, so the table must outlive the context.
  ctx.assets = data.assets;
  return ctx;
}

}  // namespace tw::shell
