/*
 * Kills the WebKit web processes whose parent is this process and counts them.
 * end_child_web_processes() filters the host's process list by executable name, then has
 * parent_of_stat() read the parent id from each candidate's /proc text.
 */
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/process_info.h"
#include "platform/shell/web_processes.h"

namespace tw::shell {

namespace {

constexpr std::string_view kWebProcessName = "WebKitWebProcess";

// A process that has gone meanwhile gives an empty text, which parent_of_stat() answers with
// nullopt.
std::string read_stat(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::uint32_t> parent_of_stat(std::string_view stat) {
  // "pid (name) state ppid ...": the name ends at the last parenthesis.
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  auto rest = stat.substr(close + 1);
  auto state = rest.find_first_not_of(' ');
  if (state == std::string_view::npos) return std::nullopt;
  // For "42 (a) b) S 7 42" the rest is " S 7 42": the state is at 1, the next blank at 2, the
  // parent id 7 at 3.
  auto ppid_at = rest.find_first_not_of(' ', rest.find(' ', state));
  if (ppid_at == std::string_view::npos) return std::nullopt;
  std::uint32_t ppid = 0;
  auto digits = rest.substr(ppid_at);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ppid);
  if (ec != std::errc() || end == digits.data()) return std::nullopt;
  return ppid;
}

int end_child_web_processes() {
  const auto self = static_cast<std::uint32_t>(::getpid());
  int ended = 0;
  for (const auto& process : host::list_processes()) {
    if (!process.exe_path || std::filesystem::path(*process.exe_path).filename() != kWebProcessName)
      continue;
    // An empty optional equals no id, so an unreadable process is left alone.
    if (parent_of_stat(read_stat(process.pid)) != self) continue;
    if (::kill(static_cast<pid_t>(process.pid), SIGKILL) == 0) ++ended;
  }
  return ended;
}

}  // namespace tw::shell
