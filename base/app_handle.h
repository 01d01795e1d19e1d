#pragma once
// What a command body may ask of the running application. The shell
// implements it; tests use a recorder.
#include <functional>
#include <string>
#include <string_view>

#include "base/events.h"
#include "base/result.h"

namespace tw {

// A window showing a remote page, built by a command: it gets no bridge to
// the program, no shell operations and no events.
struct WebWindowOptions {
  std::string label;
  std::string url;
  std::string title;
  int width = 800;  // inner size in logical pixels
  int height = 600;
  bool center = true;
  // Cookies, cache and storage of its own, kept in memory only.
  bool private_browsing = false;
  // Runs at the start of every document of the main frame, before the page's own.
  std::string main_frame_script;
  // Called on the main thread before each navigation of the window with the
  // address to load and the address of the page it shows; false cancels it.
  std::function<bool(std::string_view target, std::string_view current_page)> on_navigation;
};

class AppHandle : public EventSink {
 public:
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int /*code*/) {}

  // Window operations, carried out on the main thread. Off it, each call
  // waits until done; on it, destroy_window is queued and runs after the
  // caller has returned.
  virtual Status open_web_window(WebWindowOptions /*options*/) { return err("no windows here"); }
  // Destroys the window at once, without a close request; nothing when absent.
  virtual void destroy_window(std::string_view /*label*/) {}
  // Clears the cookies, cache and storage of the window's web view.
  virtual void clear_browsing_data(std::string_view /*label*/) {}
  // Puts `text` on the system clipboard. Queued to the main thread and not
  // waited for: a page's write that no longer holds a user gesture comes here.
  virtual void set_clipboard_text(std::string /*text*/) {}
};

}  // namespace tw
