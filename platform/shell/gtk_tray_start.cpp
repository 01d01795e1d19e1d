#include "platform/shell/gtk_tray_start.h"

#include <gio/gio.h>

#include <memory>
#include <thread>

#include "platform/shell/gtk_app.h"

namespace tw::shell {

namespace {

struct FirstPaint {
  GtkWidget* window;
  std::function<void()> then;
  gulong draw = 0;
  gulong hide = 0;
};

gboolean run_once(gpointer data) {
  std::unique_ptr<FirstPaint> wait(static_cast<FirstPaint*>(data));
  wait->then();
  return G_SOURCE_REMOVE;
}

// The signal handlers go first; `then` runs from the next idle turn, when the
// frame has been handed to the display.
void finish(FirstPaint* wait) {
  if (wait->draw) g_signal_handler_disconnect(wait->window, wait->draw);
  if (wait->hide) g_signal_handler_disconnect(wait->window, wait->hide);
  wait->draw = wait->hide = 0;
  g_idle_add(run_once, wait);
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer data) {
  finish(static_cast<FirstPaint*>(data));
  return FALSE;
}

void on_hide(GtkWidget*, gpointer data) {
  finish(static_cast<FirstPaint*>(data));
}

}  // namespace

void after_first_paint(GtkWindow* window, std::function<void()> then) {
  auto* wait = new FirstPaint{GTK_WIDGET(window), std::move(then)};
  if (!window || !gtk_widget_get_visible(wait->window)) {
    g_idle_add(run_once, wait);
    return;
  }
  wait->draw = g_signal_connect_after(wait->window, "draw", G_CALLBACK(on_draw), wait);
  wait->hide = g_signal_connect(wait->window, "hide", G_CALLBACK(on_hide), wait);
}

void when_session_bus_answers(std::function<void(const std::string& failure)> then) {
  // A thread of its own: a bus that never answers holds only this thread.
  std::thread([then = std::move(then)]() mutable {
    GError* error = nullptr;
    std::string failure;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
      // GDBus keeps the connection for the process: later users get it at once.
      g_object_unref(bus);
    } else {
      failure = error ? error->message : "no session bus";
      if (error) g_error_free(error);
    }
    run_on_main([then = std::move(then), failure] { then(failure); });
  }).detach();
}

}  // namespace tw::shell
