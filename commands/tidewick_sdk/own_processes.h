#pragma once
// The platform's own processes, the one rule every stop, sweep and port
// check of the program follows: processes of the current user that run from
// this installation's tools folder (the executable lies inside it, or an
// argument names an entry script `tidewick.mjs` inside it). Nothing else is
// ever signalled: not another user's process, not a Node.js of the same
// version elsewhere, not whatever program holds the Gateway's port.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/process_info.h"

namespace tw::sdk {

// This installation's tools folder: the recorded install path's when it is
// a folder, else <home>/kzqtidewick/tools (also when that does not exist);
// nullopt without a home folder.
std::optional<std::filesystem::path> own_tools_dir();

// Whether `p` lies inside `folder`, lexically or through the folder's real
// location (the kernel shows a process's executable with links resolved).
bool path_inside(const std::filesystem::path& p, const std::filesystem::path& folder);

// Whether `p` is one of the platform's own (see above) for `tools`: of this
// user (real and effective id), not ended (zombie, being reaped, killed).
bool is_own_process(const host::ProcessEntry& p, const std::filesystem::path& tools);

// The processes ended so far in one stop or clean-up, so none is ended or
// counted twice.
using EndedSet = std::set<std::uint32_t>;

// Ends (exactly, see host::kill_exact) every own process of `tools` not in
// `ended`, adds each to it and logs it ("[cleanup] 已终止进程 PID=<pid>
// (<path>)", or the Warn line when the kill fails). Answers how many were
// ended. Never fails.
std::uint32_t end_own_processes(const std::filesystem::path& tools, EndedSet& ended);

// The process listening on the Gateway's port, and whether it is the
// platform's own by the rule above.
struct PortHolder {
  host::ProcessEntry process;
  bool own = false;
  // The program's name for messages: the executable's file name, else the
  // command name.
  std::string name() const;
};
// nullopt when no visible process listens on `port` (IPv4-reachable).
std::optional<PortHolder> port_holder(std::uint16_t port,
                                      const std::optional<std::filesystem::path>& tools);

// Whether a command line (a scheduled task's, a unit's ExecStart, a cron
// job's) runs the platform's own command: an argument naming an entry
// script `tidewick.mjs` inside `tools`, or the program `tidewick` (by its
// bare name or from inside the installation) with the sub-command
// "gateway". A line that merely mentions the name is not.
bool runs_platform_command(std::string_view command, const std::filesystem::path& tools);

// "端口 <port> 已被其他程序占用: <name> (PID <pid>)", the reason a start
// gives up and the status logs.
std::string foreign_port_text(std::uint16_t port, const PortHolder& holder);

}  // namespace tw::sdk
