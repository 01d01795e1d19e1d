#pragma once
// Other processes of the machine, as /proc shows them: their names and
// executables, how long they have been running, and a forcible end.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::host {

struct ProcessEntry {
  std::uint32_t pid = 0;
  // The kernel's command name (at most 15 bytes), which a process may change
  // itself (a Node.js program that sets its title): never proof of what runs.
  std::string name;
  // The executable's path, also when the file was replaced or removed since
  // the start; nullopt when it cannot be read (another user's process, a
  // kernel thread, a process that just ended).
  std::optional<std::string> exe_path;
  // Real and effective user ids; nullopt when /proc/<pid>/status cannot be read.
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> euid;
  std::uint32_t ppid = 0;
  // The scheduler's state letter ('R', 'S', 'Z', ...); 'Z' and 'X' have ended.
  char state = '?';
  // Clock ticks since boot at the start: with the pid, the process's identity.
  std::uint64_t start_ticks = 0;
  // True when a SIGKILL is already pending: the process is ending.
  bool kill_pending = false;
  // The arguments, argv[0] first (empty for a kernel thread or an unreadable one).
  std::vector<std::string> cmdline;
  // The working folder, when it can be read.
  std::optional<std::string> cwd;

  // A zombie, a process being reaped, or one that a kill is ending already.
  bool ended() const { return state == 'Z' || state == 'X' || kill_pending; }
};

// Every process that /proc lists right now, by ascending id.
std::vector<ProcessEntry> list_processes();

// That one process as /proc shows it now; nullopt when it is gone.
std::optional<ProcessEntry> read_process(std::uint32_t pid);

// SIGKILL to exactly the process `seen` describes: pinned by a pidfd and
// checked again (same start, not ended) before the signal, so a number that
// was reused, or a process that ended meanwhile, is never signalled. Waits
// up to `settle` for its end, so that a scan right after it no longer lists
// it alive. Never the group, never this process. True when it was signalled.
bool kill_exact(const ProcessEntry& seen, int settle_ms = 2000);

// Exposed for tests: whether a /proc/<pid>/status text has SIGKILL pending
// (in "SigPnd" or "ShdPnd"), and its "Uid:" real and effective ids.
bool status_has_kill_pending(std::string_view status);
std::optional<std::pair<std::uint32_t, std::uint32_t>> status_uids(std::string_view status);

// SIGKILL to the process; to its whole process group when it leads one (and
// the group is not ours). True when the signal was delivered. Our own
// process is never signalled (false).
bool kill_process(std::uint32_t pid);

// Whole seconds since the process started; 0 when its start is not before
// the clock; nullopt when it cannot be read.
std::optional<std::uint64_t> process_uptime_secs(std::uint32_t pid);

// Exposed for tests: the start time (clock ticks since boot) in a
// /proc/<pid>/stat text, whose command name may hold blanks and parentheses.
std::optional<std::uint64_t> start_ticks_of_stat(std::string_view stat);

}  // namespace tw::host
