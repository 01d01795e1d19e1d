/*
 * Decides which running processes and command lines belong to one installation, and ends such
 * processes. is_own_process is the central test: end_own_processes applies it to every listed
 * process, and port_holder applies it to the process listening on a port. It rests on path_inside,
 * which compares paths first as written and then with links resolved. runs_platform_command judges
 * text instead of a process, so it splits the line into words first. The caller owns the EndedSet
 * and passes the same one to repeated sweeps.
 */
#include "commands/tidewick_sdk/own_processes.h"

#include <fmt/format.h>
#include <unistd.h>

#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "commands/tidewick_sdk/install_config.h"
#include "commands/tidewick_sdk/log_targets.h"
#include "platform/host/environment.h"
#include "platform/host/port_owner.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

// The clean-up of an old installation owns these lines, whoever calls.
constexpr std::string_view kEntryScriptName = "tidewick.mjs";

// Compares whole path components, not characters: /opt/tools/bin is inside /opt/tools, /opt/tools2
// is not. A path equal to the folder counts as inside. Normalizing first resolves "..", so
// /opt/tools/../x is outside.
bool lexically_inside(const fs::path& p, const fs::path& folder) {
  const fs::path a = p.lexically_normal();
  const fs::path b = folder.lexically_normal();
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    // A folder written with a final separator ends in an empty component, which `p` need not have.
    if (bi->empty() && std::next(bi) == b.end()) break;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// An entry whose real or effective id is unknown counts as another user's.
bool of_this_user(const host::ProcessEntry& p) {
  return p.uid && p.euid && *p.uid == ::getuid() && *p.euid == ::geteuid();
}

// An argument that names this installation's entry script; a relative one
// counts from the process's working folder.
bool runs_entry_script(const host::ProcessEntry& p, const fs::path& tools) {
  // Starts at 1 because the first element is the program itself, not an argument.
  for (std::size_t i = 1; i < p.cmdline.size(); ++i) {
    fs::path arg(p.cmdline[i]);
    if (arg.filename() != kEntryScriptName) continue;
    if (arg.is_relative()) {
      // A relative script cannot be placed without the working folder, so it is no evidence of
      // ownership.
      if (!p.cwd) continue;
      arg = fs::path(*p.cwd) / arg;
    }
    if (path_inside(arg, tools)) return true;
  }
  return false;
}

}  // namespace

// A home that is empty or relative is refused, since path_inside accepts absolute folders only and
// the result would match nothing.
std::optional<fs::path> own_tools_dir() {
  if (auto tools = get_tools_dir()) return tools;
  auto home = host::home_dir();
  if (!home || home->empty() || !fs::path(*home).is_absolute()) return std::nullopt;
  return fs::path(*home) / kDefaultInstallDirName / "tools";
}

bool path_inside(const fs::path& p, const fs::path& folder) {
  if (folder.empty() || !folder.is_absolute() || !p.is_absolute()) return false;
  // The cheap comparison comes first and touches no file. The middle test catches a `p` that is
  // already resolved while `folder` goes through a link; the last resolves both. A failure to
  // resolve answers false, so doubt never makes a process ours.
  if (lexically_inside(p, folder)) return true;
  std::error_code ec;
  const fs::path real_folder = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  if (lexically_inside(p, real_folder)) return true;
  const fs::path real_p = fs::weakly_canonical(p, ec);
  return !ec && lexically_inside(real_p, real_folder);
}

// The calling process is excluded, so a sweep never ends the program that runs it.
bool is_own_process(const host::ProcessEntry& p, const fs::path& tools) {
  if (p.ended() || !of_this_user(p) || p.pid == static_cast<std::uint32_t>(::getpid()))
    return false;
  // The executable alone decides when it lies in the tools folder. A node from elsewhere is ours
  // only through the script it was given.
  if (p.exe_path && path_inside(fs::path(*p.exe_path), tools)) return true;
  return runs_entry_script(p, tools);
}

std::uint32_t end_own_processes(const fs::path& tools, EndedSet& ended) {
  std::uint32_t count = 0;
  for (const auto& p : host::list_processes()) {
    // A process ended in an earlier sweep may still be listed, so its id is checked before the
    // ownership test.
    if (ended.contains(p.pid) || !is_own_process(p, tools)) continue;
    const std::string shown = p.exe_path ? text::lossy_utf8(*p.exe_path) : text::lossy_utf8(p.name);
    if (host::kill_exact(p)) {
      ended.insert(p.pid);
      ++count;
      kCleanupLog.info("[cleanup] 已终止进程 PID={} ({})", p.pid, shown);
    } else if (auto now = host::read_process(p.pid); now && !now->ended()) {
      // Gone meanwhile is no failure, and not counted.
      kCleanupLog.warn("[cleanup] 终止进程 PID={} 失败", p.pid);
    }
  }
  return count;
}

std::string PortHolder::name() const {
  if (process.exe_path) return text::lossy_utf8(fs::path(*process.exe_path).filename().string());
  return text::lossy_utf8(process.name);
}

std::optional<PortHolder> port_holder(std::uint16_t port, const std::optional<fs::path>& tools) {
  auto pid = host::find_listening_pid(port);
  // The process can exit between the port lookup and the read; both cases answer nullopt, like a
  // free port.
  if (!pid) return std::nullopt;
  auto seen = host::read_process(*pid);
  if (!seen) return std::nullopt;
  // Without a tools folder nothing can be proven ours, so `own` is false.
  PortHolder holder{*seen, tools && is_own_process(*seen, *tools)};
  return holder;
}

namespace {

// The words of a command line: split at blanks, quotes around a word (or a
// part of it) taken off; systemd's prefixes of the program ("-", "@", ...)
// dropped.
std::vector<std::string> command_words(std::string_view command) {
  // For example, -"/a b/tidewick" gateway gives the words /a b/tidewick and gateway: the quoted
  // blank stays in the word, and the leading "-" goes at the end. The separators ; & | also end a
  // word and are not kept.
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : command) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set at the opening quote, so an empty pair of quotes still yields an empty word.
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == ';' || c == '&' || c == '|') {
      if (in_word) words.push_back(std::move(word));
      // The moved-from string has an unspecified value, so it is cleared before the next word.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  if (!words.empty()) {
    auto& program = words.front();
    // The size test leaves a lone prefix character in place, so the program word never becomes
    // empty.
    while (program.size() > 1 &&
           std::string_view("-@:+!").find(program.front()) != std::string_view::npos)
      program.erase(0, 1);
  }
  return words;
}

}  // namespace

bool runs_platform_command(std::string_view command, const fs::path& tools) {
  const auto words = command_words(command);
  const fs::path installation = tools.parent_path();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const fs::path word(words[i]);
    if (word.filename() == kEntryScriptName && path_inside(word, tools)) return true;
    const bool program =
        word.filename() == "tidewick" && (word == "tidewick" || path_inside(word, installation));
    // The sub-command must be the very next word: "tidewick gateway run" matches, "tidewick status
    // gateway" does not.
    if (program && i + 1 < words.size() && words[i + 1] == "gateway") return true;
  }
  return false;
}

std::string foreign_port_text(std::uint16_t port, const PortHolder& holder) {
  return fmt::format("端口 {} 已被其他程序占用: {} (PID {})", port, holder.name(),
                     holder.process.pid);
}

}  // namespace tw::sdk
