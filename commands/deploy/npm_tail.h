#pragma once
// The last lines of npm's standard error, shared by an install run and the
// thread that reads the stream.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tw::commands::deploy {

class OutputTail {
 public:
  static constexpr std::size_t kCapacity = 40;
  // Drops the oldest line first when 40 are held.
  void push(std::string line);
  // The held lines, oldest first.
  std::vector<std::string> copy() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// Cuts a byte stream into lines for an `OutputTail`: a line ends at a line
// feed, which is dropped with a carriage return just before it. Bytes that
// are not UTF-8 become U+FFFD instead of ending the reading.
class LineSplitter {
 public:
  explicit LineSplitter(OutputTail& tail) : tail_(tail) {}
  void feed(std::string_view bytes);
  // Hands on a last line that had no line feed.
  void finish();

 private:
  void emit(std::string_view line);
  OutputTail& tail_;
  std::string pending_;
};

// The last `n` lines joined with line feeds (all when fewer).
std::string last_lines(const std::vector<std::string>& lines, std::size_t n);
// The newest line that is not blank, unchanged; "未知错误" when there is none.
std::string failure_line(const std::vector<std::string>& lines);

}  // namespace tw::commands::deploy
