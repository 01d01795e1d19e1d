/*
 * Brings the application to its running state and reacts to the tray and to a second start. The
 * set-up step needs the main window, records the start flags, then creates the tray and stores it
 * in the application's state. The update_tray_menu command later takes the tray from that state to
 * change the menu texts. Tray clicks and second starts meet in one helper that raises the main
 * window.
 */
#include "app/setup.h"

#include "app/start_flags.h"
#include "app/window_rules.h"
#include "base/log.h"
#include "platform/host/app_identity.h"
#include "platform/host/host_profile.h"

namespace tw::app {

namespace {

using cmd::Arg;
using cmd::Mode;

// The architecture as the build names it.
std::string build_arch() {
  // Two names are translated, so "x64" is logged as "x86_64"; other names pass through unchanged.
  const auto& arch = host::current_profile().arch;
  if (arch == "x64") return "x86_64";
  if (arch == "arm64") return "aarch64";
  return arch;
}

void show_and_focus(shell::App& app) {
  if (!app.has_window("main")) return;
  app.show("main");
  app.focus("main");
}

Status update_tray_menu(std::shared_ptr<TrayMenuItems> items, const std::string& show_text,
                        const std::string& check_update_text, const std::string& quit_text) {
  // The ids must match those of the menu built in setup_app, since an item is found by its id.
  const std::pair<const char*, const std::string*> changes[] = {
      {"show", &show_text}, {"check_update", &check_update_text}, {"quit", &quit_text}};
  for (const auto& [id, text] : changes) {
    auto st = items->tray->set_item_text(id, *text);
    // Stops at the first failure without undoing earlier changes: if "check_update" fails, "show"
    // has its new text and "quit" keeps the old one.
    if (!st) return st;
  }
  return {};
}

}  // namespace

Status setup_app(shell::App& app, const std::vector<std::string>& args) {
  log::kApp.info("===== Tidewick App 启动 =====");
  log::kApp.info("[setup] version={}, os={}, arch={}", host::app_version(),
                 host::current_profile().os, build_arch());
  // An error returned from here on makes the whole set-up fail, and the runner then ends the
  // program.
  if (!app.has_window("main")) return err("main window not found");
  (void)app.clear_webview_background("main");

  auto flags = parse_start_flags(args);
  start_flags().skip_npm_install = flags.skip_npm_install;
  start_flags().skip_doctor_fix = flags.skip_doctor_fix;
  start_flags().ga4_debug = flags.ga4_debug;
  // `minimized` matters only at this moment, so unlike the other three flags it is not stored.
  if (flags.minimized) app.hide("main");

  shell::TrayConfig tray_config;
  tray_config.id = app.context().identity.identifier;
  tray_config.icon = app.context().default_icon;
  if (tray_config.icon.rgba.empty()) return err("no app icon");
  tray_config.tooltip = "TidewickTool";
  tray_config.menu = {{"show", "显示主窗口"}, {"check_update", "检查更新"}, {"", ""}, {"quit", "退出"}};
  // Both callbacks hold `app` by reference, so it must outlive the tray.
  tray_config.on_menu = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  tray_config.on_activate = [&app] { on_tray_activate(app); };
  auto tray = app.create_tray(std::move(tray_config));
  if (!tray) return err(tray.error());
  // Reached only once the tray exists, so the stored items never hold a failed tray.
  app.state().manage(std::make_shared<TrayMenuItems>(TrayMenuItems{*tray}));
  return {};
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
  if (id == "show") {
    show_and_focus(app);
  } else if (id == "check_update") {
    // The window comes up first, so the page is on screen when it is told to check for updates.
    show_and_focus(app);
    app.handle().emit("tray-check-update", "null");
  } else if (id == "quit") {
    app.handle().exit(0);
  }
}

void on_tray_activate(shell::App& app) {
  show_and_focus(app);
}

void on_second_instance(shell::App& app) {
  show_and_focus(app);
}

void register_lifecycle_commands(cmd::CommandTable& table) {
  table.add("update_tray_menu", Mode::Sync, &update_tray_menu,
            cmd::State<TrayMenuItems>("tray_items"), Arg<std::string>("showText"),
            Arg<std::string>("checkUpdateText"), Arg<std::string>("quitText"));
  // Only sets a flag and closes nothing: the next close request of the main window then goes
  // through instead of hiding to the tray.
  table.add("request_exit", Mode::Sync, [] { set_exit_requested(); });
  table.add("is_skip_npm_install", Mode::Sync,
            [] { return start_flags().skip_npm_install.load(); });
  table.add("is_skip_doctor_fix", Mode::Sync, [] { return start_flags().skip_doctor_fix.load(); });
  table.add("is_ga4_debug_enabled", Mode::Sync, [] { return start_flags().ga4_debug.load(); });
  table.add("is_devtools_enabled", Mode::Sync, [] { return false; });
}

}  // namespace tw::app
