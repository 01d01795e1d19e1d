#pragma once
// Front-end events: the shell delivers them to the pages; tests record them.
#include <string>
#include <string_view>

namespace tw {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is a complete JSON text. An empty `window` means every window.
  // Fire-and-forget: may be called from any thread, never blocks on a page.
  virtual void emit(std::string_view event, std::string payload_json,
                    std::string_view window = {}) = 0;
};

// Event names: letters and digits of any script (text::is_alphanumeric) and
// "-", "/", ":", "_"; nothing else, no blank of any width, no symbol.
bool is_valid_event_name(std::string_view name);

}  // namespace tw
