#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/detached_process.h"
#include "platform/host/exec_setup.h"

namespace tw::host {

namespace {

bool read_exact(int fd, void* out, std::size_t size) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void become(const char* executable, char* const* argv, char* const* envp,
                         const char* cwd, int report_fd) {
  // Leader of its own session and process group: no terminal of ours reaches
  // it, and a kill of its group ends whatever it started.
  ::setsid();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    ::sigaction(sig, &dfl, nullptr);  // fails harmlessly for SIGKILL/SIGSTOP

  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
  }
  int e = 0;
  if (cwd != nullptr && ::chdir(cwd) != 0) e = errno;
  if (e == 0) {
    // Nothing of ours but the report pipe (close-on-exec) crosses over.
    if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
    ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
    ::execve(executable, argv, envp);
    e = errno;
  }
  write_all(report_fd, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

Result<std::uint32_t> spawn_detached(const SpawnRequest& request) {
  auto executable = executable_of(request);
  if (!executable) return err(executable.error());

  ExecVectors vectors = exec_vectors(request);
  std::string cwd = request.cwd ? request.cwd->string() : std::string();

  // The middle process reports the grandchild's pid on `pid_pipe`; the
  // grandchild reports a failed exec on `exec_pipe`, which closes unread when
  // the exec succeeds.
  int pid_pipe[2];
  int exec_pipe[2];
  if (::pipe2(pid_pipe, O_CLOEXEC) != 0) return err("fork 失败: " + os_error_text(errno));
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(pid_pipe[0]);
    ::close(pid_pipe[1]);
    return err("fork 失败: " + os_error_text(e));
  }

  pid_t middle = ::fork();
  if (middle == 0) {
    ::close(pid_pipe[0]);
    ::close(exec_pipe[0]);
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::close(pid_pipe[1]);
      become(executable->c_str(), vectors.argv.data(), vectors.envp.data(),
             cwd.empty() ? nullptr : cwd.c_str(), exec_pipe[1]);
    }
    std::int64_t reported = grandchild > 0 ? grandchild : -static_cast<std::int64_t>(errno);
    write_all(pid_pipe[1], &reported, sizeof reported);
    ::_exit(0);
  }
  int fork_errno = errno;
  ::close(pid_pipe[1]);
  ::close(exec_pipe[1]);
  if (middle < 0) {
    ::close(pid_pipe[0]);
    ::close(exec_pipe[0]);
    return err("fork 失败: " + os_error_text(fork_errno));
  }

  std::int64_t reported = 0;
  bool got_pid = read_exact(pid_pipe[0], &reported, sizeof reported);
  ::close(pid_pipe[0]);
  int raw = 0;
  while (::waitpid(middle, &raw, 0) < 0 && errno == EINTR) {
  }
  int exec_errno = 0;
  bool exec_failed = read_exact(exec_pipe[0], &exec_errno, sizeof exec_errno);
  ::close(exec_pipe[0]);

  if (!got_pid) return err("fork 失败: " + os_error_text(ECHILD));
  if (reported <= 0) return err("fork 失败: " + os_error_text(static_cast<int>(-reported)));
  if (exec_failed) return err("posix_spawn 失败: " + os_error_text(exec_errno));
  return static_cast<std::uint32_t>(reported);
}

}  // namespace tw::host
