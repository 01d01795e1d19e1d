#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/text.h"
#include "platform/host/files.h"
#include "platform/host/proc_fields.h"
#include "platform/host/process_info.h"

namespace tw::host {

namespace {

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

bool valid_pid(std::uint32_t pid) {
  return pid > 0 && pid <= static_cast<std::uint32_t>(INT_MAX);
}

}  // namespace

// ---- processes --------------------------------------------------------------

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* d = ::readdir(proc)) {
    auto pid = proc::decimal(d->d_name);
    if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(INT_MAX)) continue;
    std::string base = std::string("/proc/") + d->d_name;
    auto comm = read_file(base + "/comm");
    if (!comm) continue;  // ended meanwhile
    ProcessEntry e;
    e.pid = static_cast<std::uint32_t>(*pid);
    e.name = std::string(text::trim(*comm));
    e.exe_path = read_link(base + "/exe");
    // The kernel marks an executable file that is gone (an upgraded Node.js).
    constexpr std::string_view kDeleted = " (deleted)";
    if (e.exe_path && e.exe_path->ends_with(kDeleted))
      e.exe_path->resize(e.exe_path->size() - kDeleted.size());
    out.push_back(std::move(e));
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
  if (group == p && group != ::getpgrp()) {
    if (::kill(-group, SIGKILL) == 0) return true;
  }
  return ::kill(p, SIGKILL) == 0;
}

std::optional<std::uint64_t> start_ticks_of_stat(std::string_view stat) {
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  auto rest = proc::fields(stat.substr(close + 1));
  // Fields after the name start with the state (field 3); the start time is field 22.
  constexpr std::size_t kStartTime = 22 - 3;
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
  double started = static_cast<double>(*ticks) / static_cast<double>(hz);
  if (since_boot <= started) return 0;
  return static_cast<std::uint64_t>(since_boot - started);
}

}  // namespace tw::host
