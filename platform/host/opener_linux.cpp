#include "platform/host/detached_process.h"
#include "platform/host/opener.h"

namespace tw::host {

Status SystemOpener::open(const std::string& target) {
  // The launcher may stay until the program it opened ends (a browser or a
  // file manager started by it), so it is never waited for: it runs in its
  // own session with its streams on /dev/null and belongs to init at once.
  SpawnRequest request;
  request.program = "xdg-open";
  // "--" is not understood by xdg-open; a target starting with "-" is made a path.
  request.args = {(!target.empty() && target[0] == '-') ? "./" + target : target};
  request.env = environment_with_path(process_path().value_or(""));
  auto started = spawn_detached(request);
  if (!started) return err("Launcher xdg-open could not be started: " + started.error());
  return {};
}

}  // namespace tw::host
