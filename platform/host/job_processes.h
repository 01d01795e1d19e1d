#pragma once
// The processes the program starts for a job (npm and its scripts, doctor and
// version runs, install scripts) and everything they start in turn, also what
// left the child's process group or session on purpose.
//
// Every child that `ChildProcess` starts carries a tag in its environment,
// "TIDEWICK_TOOL_JOB=<run>.<child>.", which its descendants inherit. Killing
// by tag reaches a whole job however its processes detached themselves, and
// it needs neither privileges nor a kernel feature beyond /proc: it sees the
// processes of our own user (all of them as root). A descendant that empties
// its environment is beyond its reach.
//
// When the program ends in any way, killed included, a watchdog process that
// waits for our end kills every process with this run's tags. Processes that
// are meant to outlive the program (the Gateway, terminal windows, a program
// that takes over from it) are started detached and carry no tag.
#include <cstddef>
#include <string>
#include <string_view>

namespace tw::host {

// The name of the tag's environment variable, with its "=".
inline constexpr std::string_view kJobTagName = "TIDEWICK_TOOL_JOB=";

// The environment entry for a new child; unique per child and run. Starts
// the watchdog first, if this process has none yet.
std::string new_job_tag();

// SIGKILL to every process whose environment holds an entry that begins
// with `tag` (a whole tag, or this run's common beginning), in rounds until
// none is left (about a second at most). Never our own process. The number
// of processes signalled.
std::size_t kill_tagged_processes(std::string_view tag);

// Ends every process started for a job by this run, finished jobs' leftovers
// included: for the program's exit.
std::size_t end_job_processes();

}  // namespace tw::host
