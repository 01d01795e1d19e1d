// The shell's built-in operations for the page: window control and dragging,
// new web-view windows, events and application information. They run on the
// main thread after the capability check.
#include "base/events.h"
#include "platform/shell/gtk_app.h"

namespace tw::shell {

namespace {

// The responder takes JSON text, so values go through to_text here: a title abc reaches the page
// as "abc" with its quotes.
void answer(OpCall& call, const json::Value& value) {
  call.responder->resolve(json::to_text(value));
}

// Only the part of `op` after the bar is named. For "plugin:window|set_title" the bar is at index
// 13 and the text reads "invalid args `value` for command `set_title`: expected a string". A name
// without a bar is used whole.
std::string invalid_arg(std::string_view op, std::string_view key, std::string_view wanted) {
  auto bar = op.find('|');
  return "invalid args `" + std::string(key) + "` for command `" +
         std::string(op.substr(bar == std::string_view::npos ? 0 : bar + 1)) + "`: expected " +
         std::string(wanted);
}

// GDK reports logical pixels and the page gets physical ones: a 1920x1080 geometry at scale 2
// becomes 3840x2160, and the position is scaled the same way. No monitor gives JSON null, and so
// does an unknown model for the name alone.
json::Value monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  json::Value out;
  out["name"] = model ? json::Value(model) : json::Value(nullptr);
  out["size"] = {{"width", geometry.width * scale}, {"height", geometry.height * scale}};
  out["position"] = {{"x", geometry.x * scale}, {"y", geometry.y * scale}};
  out["scaleFactor"] = scale;
  return out;
}

// "East" has no test of its own: it is the result for that name and also for an empty or unknown
// one.
GdkWindowEdge edge_of(const std::string& name) {
  if (name == "North") return GDK_WINDOW_EDGE_NORTH;
  if (name == "South") return GDK_WINDOW_EDGE_SOUTH;
  if (name == "West") return GDK_WINDOW_EDGE_WEST;
  if (name == "NorthEast") return GDK_WINDOW_EDGE_NORTH_EAST;
  if (name == "NorthWest") return GDK_WINDOW_EDGE_NORTH_WEST;
  if (name == "SouthEast") return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (name == "SouthWest") return GDK_WINDOW_EDGE_SOUTH_WEST;
  return GDK_WINDOW_EDGE_EAST;
}

bool is_maximized(GtkWindow* w) {
  return gtk_window_is_maximized(w);
}
// A window that is not realized has no GdkWindow yet. It then has no state bits, so the minimized
// and fullscreen queries answer false.
GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g ? gdk_window_get_state(g) : GdkWindowState(0);
}

}  // namespace

void GtkApp::register_core_operations() {
  // Operations on a window: the target is `label`, else the calling window.
  using WindowOp = std::function<void(GtkApp&, WindowEntry&, OpCall&)>;
  // Wraps a body so that it runs only with an entry that exists. The wrapper answers the call
  // itself just when the window is missing; otherwise the body must resolve or reject it, or the
  // page's promise stays pending.
  auto window_op = [this](const char* name, WindowOp body) {
    ops_.add(std::string("plugin:window|") + name, [this, body](OpCall& call) {
      std::string label = text_arg(call.args, "label");
      if (label.empty()) label = call.window;
      WindowEntry* entry = find(label);
      if (!entry) {
        call.responder->reject_text("window not found");
        return;
      }
      body(*this, *entry, call);
    });
  };
  // For operations without a result. The answer means that the request was made, not that the
  // window manager has carried it out: a maximize, for instance, may take effect later.
  auto done = [](OpCall& call) { call.responder->resolve("null"); };

  window_op("close", [done](GtkApp& app, WindowEntry& e, OpCall& c) {
    done(c);  // answer first: the page may be gone after the close
    app.request_close(e);
  });
  window_op("hide", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    gtk_widget_hide(GTK_WIDGET(e.window));
    done(c);
  });
  window_op("show", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    gtk_widget_show(GTK_WIDGET(e.window));
    done(c);
  });
  // Presenting raises the window and asks for the focus; a hidden window is shown as well.
  window_op("set_focus", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    gtk_window_present(e.window);
    done(c);
  });
  window_op("minimize", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    gtk_window_iconify(e.window);
    done(c);
  });
  window_op("unminimize", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    gtk_window_deiconify(e.window);
    done(c);
  });
  window_op("maximize", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    gtk_window_maximize(e.window);
    done(c);
  });
  window_op("unmaximize", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    gtk_window_unmaximize(e.window);
    done(c);
  });
  // The choice rests on GTK's view of the state, which follows the window manager's reports and
  // not the last request made here.
  auto toggle = [done](GtkApp&, WindowEntry& e, OpCall& c) {
    if (is_maximized(e.window))
      gtk_window_unmaximize(e.window);
    else
      gtk_window_maximize(e.window);
    done(c);
  };
  window_op("toggle_maximize", toggle);
  window_op("internal_toggle_maximize", toggle);
  window_op("set_title", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    // The type is checked here so that a missing value is rejected while an empty string is still
    // accepted as a title.
    auto it = c.args.find("value");
    if (it == c.args.end() || !it->is_string()) {
      c.responder->reject_text(invalid_arg(c.name, "value", "a string"));
      return;
    }
    gtk_window_set_title(e.window, it->get<std::string>().c_str());
    done(c);
  });
  // The page asks for a drag from its mouse-down handler, which may reach us
  // after the button is up again (a quick click): a drag started then would
  // hold the pointer until the next click and swallow a double click.
  window_op("start_dragging", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    // A released button is no error for the page: the call resolves and nothing moves.
    if (!e.pressed) {
      done(c);
      return;
    }
    // The drag continues the recorded press, so the window manager needs that press's button,
    // position and time and not the current ones. Button 1 stands in when none was recorded.
    gtk_window_begin_move_drag(e.window, e.press_button ? e.press_button : 1, e.press_x, e.press_y,
                               e.press_time);
    done(c);
  });
  window_op("start_resize_dragging", [done](GtkApp&, WindowEntry& e, OpCall& c) {
    // The same guard as for moving: without a held button, a resize would keep the pointer with no
    // release to end it.
    if (!e.pressed) {
      done(c);
      return;
    }
    gtk_window_begin_resize_drag(e.window, edge_of(text_arg(c.args, "value")),
                                 e.press_button ? e.press_button : 1, e.press_x, e.press_y,
                                 e.press_time);
    done(c);
  });
  window_op("is_maximized",
            [](GtkApp&, WindowEntry& e, OpCall& c) { answer(c, is_maximized(e.window)); });
  // Minimized and fullscreen are read from the GDK state bits; comparing the masked value with 0
  // turns it into a JSON boolean instead of a number.
  window_op("is_minimized", [](GtkApp&, WindowEntry& e, OpCall& c) {
    answer(c, (state_of(e.window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  });
  window_op("is_fullscreen", [](GtkApp&, WindowEntry& e, OpCall& c) {
    answer(c, (state_of(e.window) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  });
  // This is the widget's own show/hide flag. Minimizing does not clear it, so a minimized window
  // still answers true.
  window_op("is_visible", [](GtkApp&, WindowEntry& e, OpCall& c) {
    answer(c, gtk_widget_get_visible(GTK_WIDGET(e.window)) != 0);
  });
  window_op("is_focused", [](GtkApp&, WindowEntry& e, OpCall& c) {
    answer(c, gtk_window_is_active(e.window) != 0);
  });
  window_op("is_decorated", [](GtkApp&, WindowEntry& e, OpCall& c) {
    answer(c, gtk_window_get_decorated(e.window) != 0);
  });
  window_op("is_resizable", [](GtkApp&, WindowEntry& e, OpCall& c) {
    answer(c, gtk_window_get_resizable(e.window) != 0);
  });
  window_op("title", [](GtkApp&, WindowEntry& e, OpCall& c) {
    // GTK gives null for a window that never had a title; the page then gets an empty string.
    const char* t = gtk_window_get_title(e.window);
    answer(c, std::string(t ? t : ""));
  });
  window_op("scale_factor", [](GtkApp&, WindowEntry& e, OpCall& c) {
    answer(c, gtk_widget_get_scale_factor(GTK_WIDGET(e.window)));
  });
  // Logical size times the integer scale factor: a window of 800x600 at scale 2 answers 1600x1200.
  // These are the same physical units as in monitor_json, so the page can compare the two.
  auto size_op = [](GtkApp&, WindowEntry& e, OpCall& c) {
    int w = 0, h = 0;
    gtk_window_get_size(e.window, &w, &h);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(e.window));
    answer(c, json::Value{{"width", w * scale}, {"height", h * scale}});
  };
  window_op("inner_size", size_op);
  window_op("outer_size", size_op);
  // Scaled like the size, so that positions, sizes and monitor rectangles share one unit.
  auto position_op = [](GtkApp&, WindowEntry& e, OpCall& c) {
    int x = 0, y = 0;
    gtk_window_get_position(e.window, &x, &y);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(e.window));
    answer(c, json::Value{{"x", x * scale}, {"y", y * scale}});
  };
  window_op("inner_position", position_op);
  window_op("outer_position", position_op);
  // Tries the monitor the window is on, or the primary one while the window has no GdkWindow. Some
  // sessions name no primary monitor, so the first monitor is the next choice, and with none at
  // all the answer is null.
  window_op("current_monitor", [](GtkApp&, WindowEntry& e, OpCall& c) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(e.window));
    GdkMonitor* m = g ? gdk_display_get_monitor_at_window(display, g)
                      : gdk_display_get_primary_monitor(display);
    if (!m) m = gdk_display_get_monitor(display, 0);
    answer(c, monitor_json(m));
  });
  window_op("primary_monitor", [](GtkApp&, WindowEntry& e, OpCall& c) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m) m = gdk_display_get_monitor(display, 0);
    answer(c, monitor_json(m));
  });
  // The list is in GDK's index order and is an empty array, not null, when there is no monitor.
  window_op("available_monitors", [](GtkApp&, WindowEntry& e, OpCall& c) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
    json::Value list = json::Value::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    answer(c, list);
  });
  ops_.add("plugin:window|get_all_windows", [this](OpCall& c) {
    json::Value list = json::Value::array();
    for (const auto& label : window_labels())
      list.push_back(label);
    answer(c, list);
  });

  // A window entry holds exactly one view, so the view and its window share a label and the same
  // list serves both.
  ops_.add("plugin:webview|get_all_webviews", [this](OpCall& c) {
    json::Value list = json::Value::array();
    for (const auto& label : window_labels())
      list.push_back({{"label", label}, {"windowLabel", label}});
    answer(c, list);
  });
  // The developer tools stay off in this build.
  ops_.add("plugin:webview|internal_toggle_devtools",
           [](OpCall& c) { c.responder->resolve("null"); });
  // The checks run before anything is created: the configuration must parse, the label must use
  // the allowed characters, and the address must be acceptable. Each failure rejects with its own
  // text and leaves no window behind.
  ops_.add("plugin:webview|create_webview_window", [this](OpCall& c) {
    auto config = window_config_from_json(c.args);
    if (!config) {
      c.responder->reject_text(config.error());
      return;
    }
    if (!is_valid_event_name(config->label)) {
      c.responder->reject_text(
          "window labels may hold only letters, digits, `-`, `/`, `:` and `_`");
      return;
    }
    auto url = resolve_window_url(config->url);
    if (!is_app_origin(url) && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
      c.responder->reject_text("unsupported window address: " + config->url);
      return;
    }
    answer_status(c, create_window(*config));
  });

  // Events: the page keeps its own listeners; the shell only hands out ids
  // and carries emits to the windows of the app's origin.
  ops_.add("plugin:event|listen", [this](OpCall& c) {
    auto event = text_arg(c.args, "event");
    if (!is_valid_event_name(event)) {
      c.responder->reject_text(invalid_arg(c.name, "event", "a valid event name"));
      return;
    }
    // The counter is incremented before it is read, so the first id is 1 and 0 is never handed out
    // at the start. No record of the listener is kept here, which is why `unlisten` has nothing to
    // remove.
    answer(c, next_listener_id());
  });
  ops_.add("plugin:event|unlisten", [](OpCall& c) { c.responder->resolve("null"); });
  // Shared by `emit` and `emit_to`; an empty target means every window of the app's origin. A
  // missing payload is sent as JSON null. The call is answered before the event goes out, so
  // success says nothing about whether a listener received it.
  auto emit_op = [this](OpCall& c, std::string target) {
    auto event = text_arg(c.args, "event");
    if (!is_valid_event_name(event)) {
      c.responder->reject_text(invalid_arg(c.name, "event", "a valid event name"));
      return;
    }
    auto payload = c.args.value("payload", json::Value());
    c.responder->resolve("null");
    handle().emit(event, json::to_text(payload), target);
  };
  ops_.add("plugin:event|emit", [emit_op](OpCall& c) { emit_op(c, ""); });
  ops_.add("plugin:event|emit_to", [emit_op](OpCall& c) {
    // The target may be a plain string or an object with a label: "main" and {"label": "main"}
    // address the same window.
    auto target = c.args.find("target");
    std::string label;
    if (target != c.args.end() && target->is_string())
      label = target->get<std::string>();
    else if (target != c.args.end() && target->is_object())
      label = text_arg(*target, "label");
    // An empty label must stop here, because emit_op would take it as a broadcast to all windows.
    // A target of another type, such as a number, also ends up here.
    if (label.empty()) {
      c.responder->reject_text(invalid_arg(c.name, "target", "a window label"));
      return;
    }
    emit_op(c, label);
  });

  // These read the context when called and need no window lookup, so they are added directly and
  // not through window_op.
  ops_.add("plugin:app|version", [this](OpCall& c) { answer(c, context_.package.version); });
  ops_.add("plugin:app|name", [this](OpCall& c) { answer(c, context_.package.name); });
  ops_.add("plugin:app|identifier", [this](OpCall& c) { answer(c, context_.identity.identifier); });
}

}  // namespace tw::shell
