#pragma once
// Whole-file reads and writes for test set-up and checks, byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <string_view>

namespace tw::fakes {

// The file's bytes; "" when it cannot be opened.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the file with `text`, creating its missing parent folders.
inline void write_text(const std::filesystem::path& p, std::string_view text) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The permission bits of `p` (links followed).
inline unsigned mode_of(const std::filesystem::path& p) {
  return static_cast<unsigned>(std::filesystem::status(p).permissions() &
                               std::filesystem::perms::mask);
}

// Creates a FIFO at `p` and runs `read` (something that opens it as a file)
// on another thread. True when `read` returned by itself; when it still waits
// after two seconds, a writer opens and closes the FIFO so that it ends,
// and the answer is false.
template <typename F>
bool returns_on_a_fifo(const std::filesystem::path& p, F&& read) {
  if (::mkfifo(p.c_str(), 0600) != 0) return false;
  auto done = std::async(std::launch::async, std::forward<F>(read));
  if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return false;
}

}  // namespace tw::fakes
