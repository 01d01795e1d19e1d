#pragma once
// Children that outlive us: started in a session of their own, with standard
// input, output and error on /dev/null, and handed to init at once (double
// fork), so that we neither wait for them nor leave a zombie behind. Used for
// the Gateway and for terminal windows.
#include <cstdint>

#include "base/result.h"
#include "platform/host/process.h"

namespace tw::host {

// Starts `request` detached (its stdout/stderr modes are ignored: both go to
// /dev/null). The answer is the new process's id, which also leads its own
// session and process group. Errors: "posix_spawn 失败: <cause>" when the
// program cannot be found or executed, "fork 失败: <cause>".
Result<std::uint32_t> spawn_detached(const SpawnRequest& request);

}  // namespace tw::host
