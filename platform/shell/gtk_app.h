#pragma once
// The GTK 3 + WebKitGTK 4.1 application behind `App`. Internal to the shell:
// only the shell's own sources include this header.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/asset_cache.h"
#include "platform/shell/bridge.h"
#include "platform/shell/shell_app.h"

namespace tw::shell {

// Runs `fn` on the main loop: at once when called there, queued otherwise.
void run_on_main(std::function<void()> fn);

// A new pixbuf of the icon (the caller unrefs it), or nullptr when it has no pixels.
GdkPixbuf* icon_pixbuf(const Icon& icon);

struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string committed_uri;  // the page that is actually shown; decides the origin
  bool closing = false;
  // The last mouse press on the page, for moving and resizing a frameless window.
  guint press_button = 0;
  gint press_x = 0, press_y = 0;
  guint32 press_time = 0;
  bool pressed = false;             // that press is still held
  gint64 clipboard_read_until = 0;  // a clipboard read the top frame announced (monotonic µs)
  int cursor_edge = -1;             // the resize border the pointer is over, -1 for none
  // Set for windows built by commands: false cancels a navigation.
  std::function<bool(std::string_view target, std::string_view current_page)> on_navigation;
};

class GtkApp final : public App {
 public:
  GtkApp(AppContext context, WindowEventHook window_event, CommandHook command);
  ~GtkApp() override;

  AppHandle& handle() override { return *handle_; }
  void post(std::function<void()> fn) override { run_on_main(std::move(fn)); }
  const AppContext& context() const override { return context_; }
  cmd::StateRegistry& state() override { return state_; }
  OperationTable& operations() override { return ops_; }
  bool has_window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  Status clear_webview_background(std::string_view label) override;

  Status start_web_context();
  Status create_window(const WindowConfig& config);
  // A remote page's window for a command: no bridge, no shell operations, no events.
  Status create_web_window(WebWindowOptions options);
  // At once, without a close request; nothing when there is no such window.
  void destroy_window(std::string_view label);
  // Clears the view's cookies, cache and storage; `done` runs afterwards (at
  // once when there is no such window).
  void clear_browsing_data(std::string_view label, std::function<void()> done);
  void register_core_operations();  // window, webview, event and app groups
  int run_loop();
  void request_exit(int code);

  WindowEntry* find(std::string_view label);
  // A close that the window-event hook may prevent (system close, page's close).
  void request_close(WindowEntry& entry);
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void focus(std::string_view label) override;
  Result<std::shared_ptr<TrayIcon>> create_tray(TrayConfig tray_config) override;
  // Delivers to every window of the app's own origin, or only `target`.
  void deliver_event(const std::string& event, const std::string& payload_json,
                     std::string_view target);

  // Signal entry points.
  void on_message(WindowEntry& entry, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_destroyed(WindowEntry& entry);
  gboolean on_delete(WindowEntry& entry);
  WebKitWebView* automation_view();

  std::uint64_t next_listener_id() { return ++listener_ids_; }
  AssetCache& assets() { return *assets_; }

 private:
  WebKitWebView* new_view(WebKitUserContentManager* content, bool ephemeral);
  // Connects the signals of the view and window, registers the entry, loads `url`.
  void install_window(std::unique_ptr<WindowEntry> owned, GtkWidget* window,
                      const std::string& url);

  AppContext context_;
  std::unique_ptr<AssetCache> assets_;
  WindowEventHook window_event_;
  CommandHook command_;
  cmd::StateRegistry state_;
  OperationTable ops_;
  std::unique_ptr<AppHandle> handle_;
  std::unique_ptr<Bridge> bridge_;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  std::optional<int> exit_code_;
  bool loop_running_ = false;
  std::atomic<std::uint64_t> listener_ids_{0};
  std::vector<std::shared_ptr<TrayIcon>> trays_;
};

}  // namespace tw::shell
