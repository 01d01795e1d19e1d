// The tray icon as a StatusNotifierItem (libayatana-appindicator). Without a
// tray host on the session the program runs on; the window still offers
// everything the menu does.
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "base/log.h"
#include "platform/host/environment.h"
#include "platform/shell/gtk_app.h"
#include "platform/shell/gtk_tray_start.h"
#include "platform/shell/window_log.h"

namespace tw::shell {

namespace {

// Lives in two phases. The constructor only stores the configuration; build() later creates the
// menu and the indicator. `menu_` tells the phases apart: while it is null, texts are read and
// changed in `config_`, and afterwards in the live menu items. The signal handlers hold a raw
// `this`, so the object must stay alive as long as its menu can send signals.
class GtkTray final : public TrayIcon {
 public:
  explicit GtkTray(TrayConfig tray_config) : config_(std::move(tray_config)) {}
  ~GtkTray() override {
    // Null when build() never ran or could not create the indicator.
    if (indicator_) g_object_unref(indicator_);
  }

  // Called at most once, on the main loop, by the callback in create_tray. It reads `config_.menu`
  // as it is at that moment, including texts changed since construction.
  Status build() {
    // From here on set_item_text and item_text work on the live items.
    menu_ = GTK_MENU(gtk_menu_new());
    for (const auto& entry : config_.menu) {
      // An entry without an id is a separator; its text is ignored and it gets no handler.
      GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new()
                                         : gtk_menu_item_new_with_label(entry.text.c_str());
      if (!entry.id.empty()) {
        // The item owns its copy of the id, and g_free releases it together with the item.
        g_object_set_data_full(G_OBJECT(item), "tw-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(on_item), this);
        items_.emplace_back(entry.id, GTK_MENU_ITEM(item));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    // GTK creates menu items hidden; without this the menu would open empty.
    gtk_widget_show_all(GTK_WIDGET(menu_));

    std::string icon_dir;
    std::string icon_name = "tidewick-tray";
    // The indicator takes an icon name and a search folder, not pixels, so the icon is first
    // written as a PNG into a folder named after the tray id. If a step fails, `icon_dir` stays
    // empty and the indicator is still created, with the name alone.
    if (auto dir = host::local_data_dir()) {
      auto folder = *dir / config_.id;
      std::error_code ec;
      // With the error code this does not throw; a folder that could not be made shows up as a
      // failed save below.
      std::filesystem::create_directories(folder, ec);
      if (GdkPixbuf* pixbuf = icon_pixbuf(config_.icon)) {
        std::string file = (folder / (icon_name + ".png")).string();
        if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr))
          icon_dir = folder.string();
        g_object_unref(pixbuf);
      }
    }
    indicator_ = app_indicator_new_with_path(config_.id.c_str(), icon_name.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             icon_dir.empty() ? nullptr : icon_dir.c_str());
    if (!indicator_) return err("cannot create the tray icon");
    app_indicator_set_title(indicator_, config_.tooltip.c_str());
    app_indicator_set_menu(indicator_, menu_);
    // The desktop's activation of the item (a middle click on most hosts)
    // stands in for the double click on the icon.
    if (!items_.empty()) {
      activate_item_ = gtk_menu_item_new();
      g_signal_connect(activate_item_, "activate", G_CALLBACK(on_activate), this);
      app_indicator_set_secondary_activate_target(indicator_, activate_item_);
    }
    // A new indicator starts out passive, which hosts do not show. It becomes active last, when
    // the title and menu are in place.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    kWindowLog.debug("[window] tray icon registered");
    return {};
  }

  // Changes the first entry with this id. An unknown id is an error in both phases.
  Status set_item_text(std::string_view id, std::string_view text) override {
    if (!menu_) return set_entry_text(id, text);  // not registered yet
    for (auto& [item_id, item] : items_) {
      if (item_id != id) continue;
      gtk_menu_item_set_label(item, std::string(text).c_str());
      return {};
    }
    return err("tray menu item not found: " + std::string(id));
  }

  // Answers the text currently in effect, so a change made through set_item_text is seen before
  // and after registration. An unknown id gives an empty string, not an error.
  std::string item_text(std::string_view id) const override {
    if (!menu_) {
      for (const auto& entry : config_.menu)
        if (!entry.id.empty() && entry.id == id) return entry.text;
    }
    for (const auto& [item_id, item] : items_)
      if (item_id == id) return gtk_menu_item_get_label(item);
    return {};
  }

 private:
  // Before registration the texts wait in the configuration the menu is built from.
  Status set_entry_text(std::string_view id, std::string_view text) {
    for (auto& entry : config_.menu) {
      // Separators have empty ids and are passed over, so an empty `id` cannot put a text on one.
      if (entry.id.empty() || entry.id != id) continue;
      entry.text = text;
      return {};
    }
    return err("tray menu item not found: " + std::string(id));
  }

  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tw-id"));
    // The menu callback is optional; without one the click is ignored.
    if (id && self->config_.on_menu) self->config_.on_menu(id);
  }
  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    if (self->config_.on_activate) self->config_.on_activate();
  }

  TrayConfig config_;
  GtkMenu* menu_ = nullptr;
  GtkWidget* activate_item_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  // The items with an id, in menu order. The pointers are borrowed: the menu owns the widgets.
  std::vector<std::pair<std::string, GtkMenuItem*>> items_;
};

}  // namespace

// The icon registers after the main window's first paint and once the session
// bus answered (see gtk_tray_start.h); its menu's texts can change before.
Result<std::shared_ptr<TrayIcon>> GtkApp::create_tray(TrayConfig tray_config) {
  auto tray = std::make_shared<GtkTray>(std::move(tray_config));
  // The main window may not exist, in which case null is passed on. The callbacks share ownership
  // of the tray, so it is still there when they run.
  WindowEntry* main = find("main");
  after_first_paint(main ? main->window : nullptr, [tray] {
    when_session_bus_answers([tray](const std::string& failure) {
      if (!failure.empty()) {
        kWindowLog.warn("[window] no tray icon without a session bus: {}", failure);
        return;
      }
      // create_tray has returned long before this point, so a failure can only be logged; the
      // caller keeps a tray object without an icon.
      if (auto st = tray->build(); !st) kWindowLog.warn("[window] {}", st.error());
    });
  });
  // The app keeps its own reference: the menu's handlers point at the tray, which must survive a
  // caller that drops the returned pointer.
  trays_.push_back(tray);
  return std::shared_ptr<TrayIcon>(tray);
}

}  // namespace tw::shell
