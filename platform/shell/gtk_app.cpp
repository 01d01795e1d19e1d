#include "platform/shell/gtk_app.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "base/json_fast_read.h"
#include "base/log.h"
#include "platform/host/environment.h"
#include "platform/host/heap_memory.h"
#include "platform/shell/asset_resolver.h"
#include "platform/shell/bridge_script.h"
#include "platform/shell/web_processes.h"
#include "platform/shell/window_log.h"

namespace tw::shell {

namespace {

std::thread::id g_main_thread;

bool on_main_thread() {
  return std::this_thread::get_id() == g_main_thread;
}

// Clearing a web view's data is the web process's work; a command does not
// wait for it past this.
constexpr auto kClearDataLimit = std::chrono::seconds(10);

// A call or an answer of this size leaves blocks of its size freed in the heap.
constexpr std::size_t kLargeTransfer = std::size_t{1} << 20;
// How long after the last large call or answer the heap's free pages go back.
constexpr guint kHeapReturnDelayMs = 2000;
guint g_heap_return = 0;

// Main thread only. Large calls come in runs (a page loading a big list, a
// log), so their freed blocks are reused while the run lasts and handed back
// once it has ended.
void return_heap_after(std::size_t transfer_bytes) {
  if (transfer_bytes < kLargeTransfer) return;
  if (g_heap_return != 0) g_source_remove(g_heap_return);
  g_heap_return = g_timeout_add(
      kHeapReturnDelayMs,
      [](gpointer) -> gboolean {
        g_heap_return = 0;
        json::release_fast_reader_buffers();  // the calls are read on this thread
        host::return_free_heap();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

gboolean run_queued(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void drop_queued(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// Answers one page call through the web view's reply object, on the main loop.
class PageResponder final : public cmd::Responder {
 public:
  PageResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PageResponder() override {
    // A call must never hang in the page.
    if (!answered()) reject_text("the call ended without an answer");
  }

 protected:
  void deliver(bool ok, std::string json_text) override {
    // The envelope is built around the answer's text, in its own buffer when
    // that has room (an encoded string has), and handed to the page's engine
    // as bytes (no second copy, no length count).
    std::string_view head = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
    json_text.insert(0, head);
    json_text.push_back('}');
    auto* envelope = new std::string(std::move(json_text));
    GBytes* bytes = g_bytes_new_with_free_func(
        envelope->data(), envelope->size(),
        [](gpointer text) { delete static_cast<std::string*>(text); }, envelope);
    auto* reply = reply_;
    auto* context = context_;
    run_on_main([reply, context, bytes] {
      JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
      return_heap_after(g_bytes_get_size(bytes));
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The thread-safe face of the application that command bodies get.
class ShellHandle final : public AppHandle {
 public:
  explicit ShellHandle(GtkApp& app) : app_(app) {}
  void exit(int code) override {
    run_on_main([this, code] { app_.request_exit(code); });
  }
  void emit(std::string_view event, std::string payload_json, std::string_view window) override {
    run_on_main([this, e = std::string(event), p = std::move(payload_json),
                 w = std::string(window)] { app_.deliver_event(e, p, w); });
  }
  Status open_web_window(WebWindowOptions options) override {
    auto done = std::make_shared<std::promise<Status>>();
    auto answer = done->get_future();
    run_on_main([this, done, options = std::move(options)]() mutable {
      done->set_value(app_.create_web_window(std::move(options)));
    });
    return answer.get();
  }
  void destroy_window(std::string_view label) override {
    if (on_main_thread()) {
      // Queued: the caller may be a handler of the very window.
      g_idle_add_full(
          G_PRIORITY_DEFAULT, run_queued,
          new std::function<void()>([this, l = std::string(label)] { app_.destroy_window(l); }),
          drop_queued);
      return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    run_on_main([this, done, l = std::string(label)] {
      app_.destroy_window(l);
      done->set_value();
    });
    finished.wait();
  }
  void clear_browsing_data(std::string_view label) override {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    run_on_main([this, done, l = std::string(label)] {
      app_.clear_browsing_data(l, [done] { done->set_value(); });
    });
    if (!on_main_thread()) finished.wait_for(kClearDataLimit);
  }
  void set_clipboard_text(std::string text) override {
    run_on_main([text = std::move(text)] {
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                             static_cast<gint>(text.size()));
    });
  }

 private:
  GtkApp& app_;
};

std::string path_of_uri(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto rest = uri.substr(scheme_end + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  auto path = rest.substr(slash);
  auto end = path.find_first_of("?#");
  return std::string(path.substr(0, end));
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  std::string path = path_of_uri(webkit_uri_scheme_request_get_uri(request));
  auto resolved = app->assets().resolve(path);
  int status = 200;
  std::string content_type;
  GBytes* bytes = nullptr;
  if (resolved) {
    content_type = resolved->content_type;
    // The response reads the cached bytes themselves; the reference it holds
    // keeps them alive should the cache drop them meanwhile.
    const std::string& body = *resolved->body;
    bytes = g_bytes_new_with_free_func(
        body.data(), body.size(), [](gpointer held) { delete static_cast<AssetBytes*>(held); },
        new AssetBytes(std::move(resolved->body)));
  } else {
    status = 500;
    content_type = "text/plain";
    bytes = g_bytes_new(resolved.error().data(), resolved.error().size());
    kWebViewLog.warn("[window] {}", resolved.error());
  }
  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", app_origin().c_str());
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(entry->view), "tw-app"));
  app->on_message(*entry, value, reply);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* entry = static_cast<WindowEntry*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  entry->committed_uri = uri ? uri : "";
}

// A page of another origin must not take the app's origin inside its window:
// it could then pass for the app while its own script still runs.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* entry = static_cast<WindowEntry*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (target && is_app_origin(target) && !entry->committed_uri.empty() &&
      !is_app_origin(entry->committed_uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A window built by a command may have its own say; it may close the
  // window, but only after this handler has returned.
  if (target && entry->on_navigation && !entry->on_navigation(target, entry->committed_uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The edit menu's paste reads the clipboard, which WebKit lets a page do only
// with permission when the text came from another program. The request does
// not name the frame that asks, so it is granted only for a read the top
// frame of an app page announced a moment before; any other page or frame is
// refused, as is every other permission.
constexpr gint64 kClipboardNoticeLife = 2 * G_USEC_PER_SEC;

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;  // WebKit's default: deny
  auto* entry = static_cast<WindowEntry*>(data);
  bool announced = g_get_monotonic_time() < entry->clipboard_read_until;
  entry->clipboard_read_until = 0;
  if (announced && is_app_origin(entry->committed_uri))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// A remote page (the login window, the Gateway's chat) gets no script dialog:
// a native box is modal to the whole program, and a page that raises one
// after another would hold it. Its alert returns at once, its confirm answers
// false, its prompt the empty text, and leaving it is never held up.
bool refuse_remote_dialog(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
  return true;
}

// The app's own alert and confirm boxes as native message boxes over the window.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (!is_app_origin(entry->committed_uri)) return refuse_remote_dialog(dialog);
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box =
      gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                             confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                             webkit_script_dialog_get_message(dialog));
  int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  return TRUE;
}

// A frameless window has no border of the system's to resize it by, so the
// outermost pixels of its page act as one: a press there resizes the window
// (down to its minimum size) instead of reaching the page.
constexpr int kResizeBorder = 6;
constexpr int kResizeCorner = 16;

std::optional<GdkWindowEdge> resize_edge_at(WindowEntry& entry, double x, double y) {
  GtkWindow* window = entry.window;
  if (gtk_window_get_decorated(window) || !gtk_window_get_resizable(window)) return std::nullopt;
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window))) {
    auto state = gdk_window_get_state(g);
    if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return std::nullopt;
  }
  const double w = gtk_widget_get_allocated_width(GTK_WIDGET(entry.view));
  const double h = gtk_widget_get_allocated_height(GTK_WIDGET(entry.view));
  const bool near_left = x < kResizeBorder, near_right = x >= w - kResizeBorder;
  const bool near_top = y < kResizeBorder, near_bottom = y >= h - kResizeBorder;
  if (!near_left && !near_right && !near_top && !near_bottom) return std::nullopt;
  // Near an edge, the last few pixels before a corner take both directions.
  const bool left = x < kResizeCorner, right = x >= w - kResizeCorner;
  const bool top = y < kResizeCorner, bottom = y >= h - kResizeCorner;
  if ((near_top || near_left) && top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((near_top || near_right) && top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((near_bottom || near_left) && bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((near_bottom || near_right) && bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (near_top) return GDK_WINDOW_EDGE_NORTH;
  if (near_bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (near_left) return GDK_WINDOW_EDGE_WEST;
  return GDK_WINDOW_EDGE_EAST;
}

const char* resize_cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// Shows the resize cursor over the border; the page sets its own elsewhere.
gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  auto edge = resize_edge_at(*entry, event->x, event->y);
  int shown = edge ? static_cast<int>(*edge) : -1;
  if (shown == entry->cursor_edge) return FALSE;
  entry->cursor_edge = shown;
  GdkWindow* g = gtk_widget_get_window(view);
  if (!g) return FALSE;
  GdkCursor* cursor =
      edge ? gdk_cursor_new_from_name(gdk_window_get_display(g), resize_cursor_name(*edge))
           : nullptr;
  gdk_window_set_cursor(g, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    if (auto edge = resize_edge_at(*entry, event->x, event->y)) {
      gtk_window_begin_resize_drag(entry->window, *edge, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  entry->pressed = true;
  entry->press_button = event->button;
  entry->press_x = static_cast<gint>(event->x_root);
  entry->press_y = static_cast<gint>(event->y_root);
  entry->press_time = event->time;
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<WindowEntry*>(data)->pressed = false;
  return FALSE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(entry->window), "tw-app"));
  return app->on_delete(*entry);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(entry->window), "tw-app"));
  app->on_destroyed(*entry);
}

// window.close() in the page, or the end of an automation session.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (!entry->closing) {
    entry->closing = true;
    gtk_widget_destroy(GTK_WIDGET(entry->window));
  }
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkApp*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const auto& pkg = app->context().package;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context().identity.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(pkg.major),
                                      static_cast<guint64>(pkg.minor),
                                      static_cast<guint64>(pkg.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

}  // namespace

GdkPixbuf* icon_pixbuf(const Icon& icon) {
  if (icon.rgba.empty()) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

void run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(fn)),
                  drop_queued);
}

GtkApp::GtkApp(AppContext context, WindowEventHook window_event, CommandHook command)
    : context_(std::move(context)),
      assets_(std::make_unique<AssetCache>(*context_.assets)),
      window_event_(std::move(window_event)),
      command_(std::move(command)),
      handle_(std::make_unique<ShellHandle>(*this)) {
  g_main_thread = std::this_thread::get_id();
  bridge_ = std::make_unique<Bridge>(context_.capabilities, ops_, [this](cmd::Invocation inv) {
    return command_ ? command_(*this, std::move(inv)) : false;
  });
}

GtkApp::~GtkApp() {
  if (web_context_) g_object_unref(web_context_);
}

Status GtkApp::start_web_context() {
  auto base = host::local_data_dir();
  if (!base) return err("cannot find the folder for the web view's data");
  // Owner-only: the page keeps the account token in its local storage.
  std::filesystem::path dir = *base / context_.identity.identifier / "webview";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err("cannot create " + dir.string() + ": " + ec.message());
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  if (ec) return err("cannot restrict " + dir.string() + ": " + ec.message());

  std::string data = (dir / "data").string();
  std::string cache = (dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  std::string scheme(kAppScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this,
                                         nullptr);

  // Automation only when WebKitWebDriver started us (it sets the inspector address).
  auto inspector = host::env_var("WEBKIT_INSPECTOR_SERVER");
  automation_ = inspector && !inspector->empty();
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}

Status GtkApp::create_window(const WindowConfig& config) {
  if (windows_.count(config.label) != 0)
    return err("a window with label `" + config.label + "` already exists");
  auto owned = std::make_unique<WindowEntry>();
  WindowEntry* entry = owned.get();
  entry->label = config.label;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->window = GTK_WINDOW(window);
  g_object_set_data(G_OBJECT(window), "tw-app", this);
  gtk_window_set_title(entry->window, config.title.c_str());
  gtk_window_set_default_size(entry->window, config.width, config.height);
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = config.max_width.value_or(G_MAXINT);
    hints.max_height = config.max_height.value_or(G_MAXINT);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(entry->window, nullptr, &hints, GdkWindowHints(mask));
  gtk_window_set_resizable(entry->window, config.resizable);
  gtk_window_set_decorated(entry->window, config.decorations);
  gtk_window_set_deletable(entry->window, config.closable);
  gtk_window_set_keep_above(entry->window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(entry->window, config.skip_taskbar);
  gtk_window_set_accept_focus(entry->window, TRUE);
  gtk_window_set_focus_on_map(entry->window, config.focus);
  if (config.center)
    gtk_window_set_position(entry->window, GTK_WIN_POS_CENTER);
  else if (config.x && config.y)
    gtk_window_move(entry->window, *config.x, *config.y);
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  if (GdkPixbuf* icon = icon_pixbuf(context_.default_icon)) {
    gtk_window_set_icon(entry->window, icon);
    g_object_unref(icon);
  }

  auto channel = new_channel_name();
  if (!channel) return err("cannot draw the window's channel name: " + channel.error());
  entry->content = webkit_user_content_manager_new();
  std::string script = bridge_script(config.label, *channel);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(entry->content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(entry->content,
                                                                         channel->c_str(), nullptr);
  g_signal_connect(entry->content, ("script-message-with-reply-received::" + *channel).c_str(),
                   G_CALLBACK(on_script_message), entry);

  entry->view = new_view(entry->content, false);
  g_object_unref(entry->content);  // the view holds it now
  // The main window paints only what changed: composited, every frame of the
  // home page's small animations redraws the whole window, which without a
  // GPU keeps a core busy. The notice popup shows a still image and stays
  // composited.
  if (config.label == "main")
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(entry->view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (config.transparent) {
    // The page paints the whole window, its rounded frame included.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(entry->view, &clear);
  }
  install_window(std::move(owned), window, resolve_window_url(config.url));
  gtk_widget_show(GTK_WIDGET(entry->view));
  if (config.maximized) gtk_window_maximize(entry->window);
  if (config.fullscreen) gtk_window_fullscreen(entry->window);
  if (config.visible) gtk_widget_show(window);
  kWindowLog.debug("[window] created {}", config.label);
  return {};
}

WebKitWebView* GtkApp::new_view(WebKitUserContentManager* content, bool ephemeral) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                            "user-content-manager", content, "is-ephemeral",
                                            ephemeral ? TRUE : FALSE, "is-controlled-by-automation",
                                            automation_ ? TRUE : FALSE, nullptr));
  g_object_set_data(G_OBJECT(view), "tw-app", this);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), FALSE);
  return view;
}

void GtkApp::install_window(std::unique_ptr<WindowEntry> owned, GtkWidget* window,
                            const std::string& url) {
  WindowEntry* entry = owned.get();
  g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), entry);
  g_signal_connect(entry->view, "decide-policy", G_CALLBACK(on_decide_policy), entry);
  g_signal_connect(entry->view, "button-press-event", G_CALLBACK(on_button_press), entry);
  g_signal_connect(entry->view, "button-release-event", G_CALLBACK(on_button_release), entry);
  g_signal_connect(entry->view, "motion-notify-event", G_CALLBACK(on_motion), entry);
  g_signal_connect(entry->view, "close", G_CALLBACK(on_view_close), entry);
  g_signal_connect(entry->view, "script-dialog", G_CALLBACK(on_script_dialog), entry);
  g_signal_connect(entry->view, "permission-request", G_CALLBACK(on_permission_request), entry);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), entry);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), entry);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
  windows_.emplace(entry->label, std::move(owned));
  webkit_web_view_load_uri(entry->view, url.c_str());
}

Status GtkApp::create_web_window(WebWindowOptions options) {
  if (windows_.count(options.label) != 0)
    return err("a window with label `" + options.label + "` already exists");
  auto owned = std::make_unique<WindowEntry>();
  WindowEntry* entry = owned.get();
  entry->label = options.label;
  entry->on_navigation = std::move(options.on_navigation);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->window = GTK_WINDOW(window);
  g_object_set_data(G_OBJECT(window), "tw-app", this);
  gtk_window_set_title(entry->window, options.title.c_str());
  gtk_window_set_default_size(entry->window, options.width, options.height);
  if (options.center) gtk_window_set_position(entry->window, GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = icon_pixbuf(context_.default_icon)) {
    gtk_window_set_icon(entry->window, icon);
    g_object_unref(icon);
  }

  // A remote page: its own script only, and no channel to the program.
  entry->content = webkit_user_content_manager_new();
  if (!options.main_frame_script.empty()) {
    WebKitUserScript* script = webkit_user_script_new(
        options.main_frame_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(entry->content, script);
    webkit_user_script_unref(script);
  }
  entry->view = new_view(entry->content, options.private_browsing);
  g_object_unref(entry->content);
  install_window(std::move(owned), window, options.url);
  gtk_widget_show(GTK_WIDGET(entry->view));
  gtk_widget_show(window);
  kWindowLog.debug("[window] created {}", options.label);
  return {};
}

void GtkApp::destroy_window(std::string_view label) {
  WindowEntry* entry = find(label);
  if (!entry || entry->closing) return;
  entry->closing = true;
  gtk_widget_destroy(GTK_WIDGET(entry->window));
}

void GtkApp::clear_browsing_data(std::string_view label, std::function<void()> done) {
  WindowEntry* entry = find(label);
  WebKitWebsiteDataManager* data =
      entry ? webkit_web_view_get_website_data_manager(entry->view) : nullptr;
  if (!data) {
    done();
    return;
  }
  auto* callback = new std::function<void()>(std::move(done));
  webkit_website_data_manager_clear(
      data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer user) {
        std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(user));
        GError* error = nullptr;  // a failure leaves nothing to do but go on
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                 &error);
        if (error) g_error_free(error);
        (*finish)();
      },
      callback);
}

WindowEntry* GtkApp::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool GtkApp::has_window(std::string_view label) const {
  return windows_.count(label) != 0;
}

std::vector<std::string> GtkApp::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, entry] : windows_)
    out.push_back(label);
  return out;
}

Status GtkApp::clear_webview_background(std::string_view label) {
  WindowEntry* entry = find(label);
  if (!entry) return err("window not found: " + std::string(label));
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(entry->view, &clear);
  return {};
}

void GtkApp::show(std::string_view label) {
  if (WindowEntry* e = find(label)) gtk_widget_show(GTK_WIDGET(e->window));
}
void GtkApp::hide(std::string_view label) {
  if (WindowEntry* e = find(label)) gtk_widget_hide(GTK_WIDGET(e->window));
}
void GtkApp::focus(std::string_view label) {
  if (WindowEntry* e = find(label)) gtk_window_present(e->window);
}

void GtkApp::request_close(WindowEntry& entry) {
  if (entry.closing) return;
  if (on_delete(entry)) return;  // prevented by the hook
  gtk_widget_destroy(GTK_WIDGET(entry.window));
}

gboolean GtkApp::on_delete(WindowEntry& entry) {
  WindowEvent event(WindowEventKind::CloseRequested, entry.label);
  if (window_event_) window_event_(*this, event);
  if (event.close_prevented()) return TRUE;
  entry.closing = true;
  return FALSE;
}

void GtkApp::on_destroyed(WindowEntry& entry) {
  g_signal_handlers_disconnect_by_data(entry.content, &entry);
  g_signal_handlers_disconnect_by_data(entry.view, &entry);
  std::string label = entry.label;
  windows_.erase(label);  // `entry` is gone from here on
  WindowEvent event(WindowEventKind::Destroyed, label);
  if (window_event_) window_event_(*this, event);
  if (windows_.empty()) request_exit(0);
}

void GtkApp::on_message(WindowEntry& entry, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto responder = std::make_shared<PageResponder>(reply, jsc_value_get_context(value));
  // The caller first: a refused page's message is not even read.
  Caller caller{entry.label, is_app_origin(entry.committed_uri)};
  if (!bridge_->admit(caller, responder)) return;
  // The message is read in place from the engine's bytes; the bridge copies
  // out only what it decodes.
  GBytes* bytes = jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
  std::string_view text;
  if (bytes != nullptr) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data != nullptr) text = std::string_view(data, size);
  }
  if (text == kClipboardReadNotice) {
    entry.clipboard_read_until = g_get_monotonic_time() + kClipboardNoticeLife;
    responder->resolve("null");
  } else {
    bridge_->handle(text, caller, responder);
  }
  return_heap_after(text.size());
  if (bytes != nullptr) g_bytes_unref(bytes);
}

void GtkApp::deliver_event(const std::string& event, const std::string& payload_json,
                           std::string_view target) {
  if (!is_valid_event_name(event)) return;
  // The page parses the payload's own text, so its members arrive in the
  // order the program wrote them; it must be one JSON value to get there.
  if (!json::Value::accept(payload_json)) return;
  std::string script = "window.__TIDEWICK__&&window.__TIDEWICK__.__event(" +
                       json::to_text(json::Value(event)) + "," +
                       json::to_text(json::Value(payload_json)) + ");";
  for (auto& [label, entry] : windows_) {
    if (!target.empty() && label != target) continue;
    if (!is_app_origin(entry->committed_uri)) continue;  // events are for the app's own pages
    webkit_web_view_evaluate_javascript(entry->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

WebKitWebView* GtkApp::automation_view() {
  WindowEntry* main = find("main");
  if (main) return main->view;
  return windows_.empty() ? nullptr : windows_.begin()->second->view;
}

void GtkApp::request_exit(int code) {
  if (exit_code_) return;
  exit_code_ = code;
  if (loop_running_) gtk_main_quit();
}

int GtkApp::run_loop() {
  if (!exit_code_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  return exit_code_.value_or(0);
}

Builder& Builder::plugin(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHook hook) {
  window_event_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(CommandHook hook) {
  command_ = std::move(hook);
  return *this;
}

Result<int> Builder::run(AppContext context) {
  host::keep_freed_heap_for_reuse();
  auto app = std::make_unique<GtkApp>(std::move(context), window_event_, command_);
  for (auto& facility : facilities_) {
    auto st = facility->setup(*app);
    if (!st) return err("facility " + std::string(facility->name()) + ": " + st.error());
  }
  // After the facilities, so that a second start hands over even without a display.
  if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");
  app->register_core_operations();
  if (auto st = app->start_web_context(); !st) return err(st.error());
  for (const auto& window : app->context().windows) {
    if (!window.create) continue;
    if (auto st = app->create_window(window); !st) return err(st.error());
  }
  if (setup_) {
    if (auto st = setup_(*app); !st) return err("Failed to setup app: " + st.error());
  }
  int code = app->run_loop();
  if (int ended = end_child_web_processes())
    kWindowLog.debug("[window] ended {} web processes", ended);
  // Windows and the web context stay until the process ends; the caller exits.
  (void)app.release();
  return code;
}

void exit_process(int code) {
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace tw::shell
