/*
 * Makes a setup program executable and starts it through spawn_detached, and recovers this
 * process's own arguments from /proc. Failures of chmod and of the start come back as an error
 * Status.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/host/detached_process.h"
#include "platform/host/files.h"
#include "platform/host/installer_launcher.h"
#include "platform/host/process.h"

namespace tw::host {

Status SystemInstallerLauncher::launch(const std::filesystem::path& program,
                                       const std::vector<std::string>& args) {
  // A download arrives without its run bit; only the owner may run it.
  if (::chmod(program.c_str(), S_IRWXU) != 0) return err("chmod 失败: " + os_error_text(errno));
  SpawnRequest request;
  request.program = program.string();
  request.args = args;
  request.env = environment_with_path(process_path().value_or(""));
  // The program starts in its own folder, not in our current one.
  request.cwd = program.parent_path();
  auto started = spawn_detached(request);
  if (!started) return err(started.error());
  return {};
}

std::vector<std::string> own_arguments() {
  auto cmdline = read_file("/proc/self/cmdline");
  std::vector<std::string> args;
  if (!cmdline) return args;
  std::string_view rest = *cmdline;
  bool first = true;
  // Arguments are separated by NUL bytes: "app\0-a\0\0" yields "-a" and an empty argument, with
  // "app" skipped as the first. An unreadable file gives an empty list.
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    const std::string_view arg = rest.substr(0, end);
    if (!first) args.emplace_back(arg);
    first = false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return args;
}

}  // namespace tw::host
