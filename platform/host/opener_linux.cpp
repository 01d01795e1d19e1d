#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fmt/format.h"
#include "platform/host/opener.h"

extern char** environ;

namespace tw::host {

Status SystemOpener::open(const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  const char* launcher = "xdg-open";
  // "--" is not understood by xdg-open; a target starting with "-" is made a path.
  std::string arg = (!target.empty() && target[0] == '-') ? "./" + target : target;
  char* argv[] = {const_cast<char*>(launcher), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, launcher, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return err(fmt::format("Launcher {} could not be started: {}", launcher, std::strerror(rc)));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return err(fmt::format("Launcher `{} \"{}\"` exited with status {}", launcher, target, code));
}

}  // namespace tw::host
