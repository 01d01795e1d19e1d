#pragma once
// What a command body may ask of the running application. The shell
// implements it; tests use a recorder.
#include "base/events.h"

namespace tw {

class AppHandle : public EventSink {
 public:
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int /*code*/) {}
};

}  // namespace tw
