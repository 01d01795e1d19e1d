#pragma once
// Keeps only the end of a child's output as it streams in: at most `lines`
// lines and `max_bytes` bytes, cut at a line start, so a tool that prints a
// whole log costs bounded memory however much it writes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tw::sdk {

struct TailLimit {
  std::optional<std::size_t> lines;  // none: only the byte bound applies
  std::size_t max_bytes = 0;
};

class OutputTail {
 public:
  explicit OutputTail(TailLimit limit) : limit_(limit) {}

  void append(std::string_view bytes);
  // The kept end; `cut` tells whether anything before it was dropped.
  std::string take();
  bool cut() const { return cut_; }

 private:
  TailLimit limit_;
  std::string buffer_;
  bool cut_ = false;
};

}  // namespace tw::sdk
