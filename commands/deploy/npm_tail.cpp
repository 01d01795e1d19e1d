#include "commands/deploy/npm_tail.h"

#include "base/text.h"

namespace tw::commands::deploy {

void OutputTail::push(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() >= kCapacity) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> OutputTail::copy() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void LineSplitter::feed(std::string_view bytes) {
  std::size_t start = 0;
  while (true) {
    auto lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) break;
    pending_.append(bytes.substr(start, lf - start));
    emit(pending_);
    pending_.clear();
    start = lf + 1;
  }
  pending_.append(bytes.substr(start));
}

void LineSplitter::finish() {
  if (!pending_.empty()) emit(pending_);
  pending_.clear();
}

void LineSplitter::emit(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  tail_.push(text::lossy_utf8(line));
}

std::string last_lines(const std::vector<std::string>& lines, std::size_t n) {
  std::size_t from = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string failure_line(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (!text::trim(*it).empty()) return *it;
  return "未知错误";
}

}  // namespace tw::commands::deploy
