#pragma once
// What a command body may ask of the running application. The shell
// implements it; tests use a recorder. Window operations are fire-and-forget.
#include <string_view>

#include "base/events.h"

namespace tw {

class AppHandle : public EventSink {
 public:
  virtual void show_window(std::string_view /*label*/) {}
  virtual void hide_window(std::string_view /*label*/) {}
  virtual void focus_window(std::string_view /*label*/) {}
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int /*code*/) {}
};

}  // namespace tw
