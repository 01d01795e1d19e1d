#pragma once
// Other processes of the machine, as /proc shows them: their names and
// executables, how long they have been running, and a forcible end.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
};

// Every process that /proc lists right now, by ascending id.
std::vector<ProcessEntry> list_processes();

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
