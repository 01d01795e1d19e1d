/*
 * Reads other processes out of /proc and ends them with SIGKILL. read_process builds an entry from
 * several files read one after another, so its values are not a single snapshot, and
 * list_processes calls it for the numeric names in /proc. The start ticks are what identifies a
 * process: kill_exact compares those of the given entry with a fresh read, so a pid that has
 * passed to another process does not match. kill_process goes by the number alone.
 */
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

// glibc 2.36's header declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include "base/text.h"
#include "platform/host/files.h"
#include "platform/host/proc_fields.h"
#include "platform/host/process_info.h"

namespace tw::host {

namespace {

// readlink cuts a long target without saying so, so a result that fills the buffer may be
// incomplete. The buffer doubles from 256 bytes until at least one byte stays spare, and a target
// that fills 65536 bytes counts as unreadable.
std::optional<std::string> read_link(const std::string& path) {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (buf.size() >= 65536) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

// kill gives zero and negative numbers a group meaning, and a value above INT_MAX would turn
// negative as a pid_t.
bool valid_pid(std::uint32_t pid) {
  return pid > 0 && pid <= static_cast<std::uint32_t>(INT_MAX);
}

}  // namespace

// ---- processes --------------------------------------------------------------

std::optional<ProcessEntry> read_process(std::uint32_t pid) {
  if (!valid_pid(pid)) return std::nullopt;
  const std::string base = "/proc/" + std::to_string(pid);
  auto comm = read_file(base + "/comm");
  auto stat = read_file(base + "/stat");
  if (!comm || !stat) return std::nullopt;  // ended meanwhile
  ProcessEntry e;
  e.pid = pid;
  e.name = std::string(text::trim(*comm));
  // A link that cannot be read leaves only this field empty; the entry itself is still returned.
  e.exe_path = read_link(base + "/exe");
  // The kernel marks an executable file that is gone (an upgraded Node.js).
  constexpr std::string_view kDeleted = " (deleted)";
  if (e.exe_path && e.exe_path->ends_with(kDeleted))
    e.exe_path->resize(e.exe_path->size() - kDeleted.size());
  // The command name may hold ')' itself, so the last one ends it: "7 (a) b) S 1" leaves "S" and
  // "1", the state and the parent.
  if (auto close = stat->rfind(')'); close != std::string::npos) {
    auto rest = proc::fields(std::string_view(*stat).substr(close + 1));
    if (!rest.empty() && !rest[0].empty()) e.state = rest[0][0];
    if (rest.size() > 1) e.ppid = static_cast<std::uint32_t>(proc::decimal(rest[1]).value_or(0));
  }
  e.start_ticks = start_ticks_of_stat(*stat).value_or(0);
  if (auto status = read_file(base + "/status")) {
    if (auto ids = status_uids(*status)) {
      e.uid = ids->first;
      e.euid = ids->second;
    }
    e.kill_pending = status_has_kill_pending(*status);
  }
  if (auto cmdline = read_file(base + "/cmdline")) {
    std::string_view rest(*cmdline);
    while (!rest.empty()) {
      // Each argument ends in a NUL, so "ls", NUL, "-l", NUL gives two entries and no empty third.
      // An empty argument between two NULs is kept.
      auto end = rest.find('\0');
      e.cmdline.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  e.cwd = read_link(base + "/cwd");
  return e;
}

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* d = ::readdir(proc)) {
    auto pid = proc::decimal(d->d_name);
    if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(INT_MAX)) continue;
    // A process that ended since readdir named it gives nullopt and is left out.
    if (auto e = read_process(static_cast<std::uint32_t>(*pid))) out.push_back(std::move(*e));
  }
  ::closedir(proc);
  std::sort(out.begin(), out.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return out;
}

bool kill_process(std::uint32_t pid) {
  if (!valid_pid(pid)) return false;
  auto p = static_cast<pid_t>(pid);
  // Whatever holds a port or matches a name, the program never ends itself.
  if (p == ::getpid()) return false;
  pid_t group = ::getpgid(p);
  // Only a group leader's pid doubles as a group id. Our own group is excepted because the signal
  // would reach this process as well.
  if (group == p && group != ::getpgrp()) {
    if (::kill(-group, SIGKILL) == 0) return true;
  }
  // Also reached when the group signal failed, so the process itself still gets one try.
  return ::kill(p, SIGKILL) == 0;
}

bool kill_exact(const ProcessEntry& seen, int settle_ms) {
  if (!valid_pid(seen.pid) || static_cast<pid_t>(seen.pid) == ::getpid()) return false;
  const int pidfd = ::pidfd_open(static_cast<pid_t>(seen.pid), 0);
  if (pidfd < 0 && errno != ENOSYS) return false;  // gone already
  if (pidfd < 0) {
    // A kernel without pidfds (before 5.3): checked just before the signal,
    // then watched through /proc until it has ended.
    auto now = read_process(seen.pid);
    if (!now || now->start_ticks != seen.start_ticks || now->ended()) return false;
    if (::kill(static_cast<pid_t>(seen.pid), SIGKILL) != 0) return false;
    // Looks every 20 ms, so 2000 allows at most 100 looks and 0 skips the wait. Running out of
    // time still returns true, as the result tells of the signal and not of the end.
    for (int waited = 0; waited < settle_ms; waited += 20) {
      auto after = read_process(seen.pid);
      if (!after || after->start_ticks != seen.start_ticks || after->ended()) break;
      ::usleep(20000);
    }
    return true;
  }
  bool sent = false;
  // Pinned now: the number can no longer pass to another process. Still the
  // one that was seen, and still alive?
  auto now = read_process(seen.pid);
  if (now && now->start_ticks == seen.start_ticks && !now->ended())
    sent = ::pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) == 0;
  // A pidfd becomes readable when its process ends, so poll returns early then. The check for a
  // positive value matters, since a negative time-out would make poll wait without limit.
  if (sent && settle_ms > 0) {
    pollfd p{pidfd, POLLIN, 0};
    (void)::poll(&p, 1, settle_ms);
  }
  ::close(pidfd);
  return sent;
}

namespace {

// The hexadecimal mask after `key` in a status text, 0 when absent.
std::uint64_t status_mask(std::string_view status, std::string_view key) {
  for (std::string_view line : text::split_lines(status)) {
    if (!line.starts_with(key)) continue;
    auto value = text::trim(line.substr(key.size()));
    std::uint64_t mask = 0;
    // Keeps the last 16 digits, the low 64 bits, so the shift below never pushes out a set bit.
    for (char c : value.substr(value.size() > 16 ? value.size() - 16 : 0)) {
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                              : -1;
      // One bad character voids the whole mask, which then reads as no signal pending.
      if (digit < 0) return 0;
      mask = (mask << 4) | static_cast<std::uint64_t>(digit);
    }
    return mask;
  }
  return 0;
}

}  // namespace

bool status_has_kill_pending(std::string_view status) {
  // Signal n is bit n - 1 of the mask: SIGKILL is 9, so a mask ending in "100" has it pending.
  constexpr std::uint64_t kKillBit = std::uint64_t{1} << (SIGKILL - 1);
  return ((status_mask(status, "SigPnd:") | status_mask(status, "ShdPnd:")) & kKillBit) != 0;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> status_uids(std::string_view status) {
  for (std::string_view line : text::split_lines(status)) {
    if (!line.starts_with("Uid:")) continue;
    auto f = proc::fields(line.substr(4));
    if (f.size() < 2) return std::nullopt;
    auto real = proc::decimal(f[0]);
    auto effective = proc::decimal(f[1]);
    if (!real || !effective) return std::nullopt;
    // The line lists the real id first and the effective id second; the fields after them are
    // ignored.
    return std::pair{static_cast<std::uint32_t>(*real), static_cast<std::uint32_t>(*effective)};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> start_ticks_of_stat(std::string_view stat) {
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  auto rest = proc::fields(stat.substr(close + 1));
  // Fields after the name start with the state (field 3); the start time is field 22.
  constexpr std::size_t kStartTime = 22 - 3;
  // Index 19 needs at least 20 fields after the name; a shorter text gives nullopt.
  if (rest.size() <= kStartTime) return std::nullopt;
  return proc::decimal(rest[kStartTime]);
}

std::optional<std::uint64_t> process_uptime_secs(std::uint32_t pid) {
  if (!valid_pid(pid)) return std::nullopt;
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  auto ticks = start_ticks_of_stat(*stat);
  long hz = ::sysconf(_SC_CLK_TCK);
  auto uptime = read_file("/proc/uptime");
  if (!ticks || hz <= 0 || !uptime) return std::nullopt;
  auto fields = proc::fields(*uptime);
  if (fields.empty()) return std::nullopt;
  char* end = nullptr;
  std::string since_boot_text(fields[0]);
  double since_boot = std::strtod(since_boot_text.c_str(), &end);
  if (end == since_boot_text.c_str() || !std::isfinite(since_boot)) return std::nullopt;
  // Ticks become seconds since boot, the unit of the first field of /proc/uptime. At 100 ticks a
  // second, 250000 ticks is 2500 s, and an uptime of 2600.75 gives 100 whole seconds.
  double started = static_cast<double>(*ticks) / static_cast<double>(hz);
  // Must come before the cast, as converting a negative double to an unsigned type is undefined.
  if (since_boot <= started) return 0;
  return static_cast<std::uint64_t>(since_boot - started);
}

}  // namespace tw::host
