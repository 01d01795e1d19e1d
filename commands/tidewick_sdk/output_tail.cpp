#include "commands/tidewick_sdk/output_tail.h"

namespace tw::sdk {

namespace {

// Where the whole lines begin that fit in the last `max_bytes` of `text`
// (a line longer than the bound is dropped).
std::size_t whole_lines_within(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return 0;
  std::size_t from = text.size() - max_bytes;
  if (text[from - 1] == '\n') return from;
  std::size_t feed = text.find('\n', from);
  return feed == std::string::npos ? text.size() : feed + 1;
}

}  // namespace

void OutputTail::append(std::string_view bytes) {
  buffer_.append(bytes);
  // Dropping the front only once the buffer holds twice the bound keeps the
  // moves of the kept bytes to about one per byte received.
  if (buffer_.size() > 2 * limit_.max_bytes) {
    buffer_.erase(0, whole_lines_within(buffer_, limit_.max_bytes));
    cut_ = true;
  }
}

std::string OutputTail::take() {
  std::size_t start = whole_lines_within(buffer_, limit_.max_bytes);
  if (limit_.lines) {
    // Count line feeds back from the end; a final line feed ends the last
    // line rather than opening another one.
    std::size_t pos = buffer_.size();
    if (pos > start && buffer_[pos - 1] == '\n') --pos;
    std::size_t kept = 0;
    while (kept < *limit_.lines && pos > start) {
      std::size_t feed = buffer_.rfind('\n', pos - 1);
      pos = feed == std::string::npos || feed < start ? start : feed;
      ++kept;
    }
    if (kept == *limit_.lines) start = pos == start ? start : pos + 1;
    if (*limit_.lines == 0) start = buffer_.size();
  }
  if (start > 0) cut_ = true;
  std::string tail = buffer_.substr(start);
  buffer_.clear();
  return tail;
}

}  // namespace tw::sdk
