#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "platform/host/exec_setup.h"
#include "platform/host/job_processes.h"
#include "platform/host/process.h"

extern char** environ;

namespace tw::host {

namespace {

constexpr std::string_view kPathName = "PATH";
// How often a run looks whether its child ended, only where the kernel gives
// no descriptor that wakes at its end (a kernel before 5.3).
constexpr auto kTick = std::chrono::milliseconds(50);
// How long pipes may keep delivering after the group was killed.
constexpr auto kDrainGrace = std::chrono::milliseconds(1000);

std::mutex& path_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& path_override() {
  static std::optional<std::string> v;
  return v;
}

std::optional<std::string> environment_path_locked() {
  const char* v = ::getenv(std::string(kPathName).c_str());
  if (v == nullptr || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A descriptor that becomes readable when the process ends, or -1. Through
// the system call: the C library's header of this release lacks C linkage.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ExitStatus decode_status(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
  return s;
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return err(os_error_text(errno));
  return Pipe{fds[0], fds[1]};
}

// posix_spawn's two attribute objects, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

int set_stream(posix_spawn_file_actions_t* fa, Stdio mode, int target, int pipe_write) {
  switch (mode) {
    case Stdio::Pipe:
      return posix_spawn_file_actions_adddup2(fa, pipe_write, target);
    case Stdio::Null:
      return posix_spawn_file_actions_addopen(fa, target, "/dev/null", O_WRONLY, 0);
    case Stdio::Inherit:
      return 0;
  }
  return 0;
}

}  // namespace

std::string os_error_text(int code) {
  char buf[256];
  const char* msg = ::strerror_r(code, buf, sizeof buf);  // GNU form
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

// ---- spawning ---------------------------------------------------------------

Result<ChildProcess> ChildProcess::spawn(const SpawnRequest& request) {
  auto executable = executable_of(request);
  if (!executable) return err(executable.error());

  // The tag goes in place of one the environment may hold (ours, when a job
  // of another run started this program): a child belongs to one job.
  SpawnRequest tagged = request;
  const std::string tag = new_job_tag();
  std::erase_if(tagged.env, [](const std::string& e) { return e.starts_with(kJobTagName); });
  tagged.env.push_back(tag);

  Pipe out, err_pipe;
  if (request.stdout_mode == Stdio::Pipe) {
    auto p = make_pipe();
    if (!p) return err("创建 stdout 管道失败: " + p.error());
    out = *p;
  }
  if (request.stderr_mode == Stdio::Pipe) {
    auto p = make_pipe();
    if (!p) {
      close_fd(out.read);
      close_fd(out.write);
      return err("创建 stderr 管道失败: " + p.error());
    }
    err_pipe = *p;
  }

  int rc = 0;
  pid_t pid = -1;
  {
    SpawnSetup s;
    rc = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = set_stream(&s.actions, request.stdout_mode, 1, out.write);
    if (rc == 0) rc = set_stream(&s.actions, request.stderr_mode, 2, err_pipe.write);
    // Nothing but the three standard streams crosses into the child, whatever
    // another thread or library opened without close-on-exec.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    if (rc == 0 && request.cwd)
      rc = posix_spawn_file_actions_addchdir_np(&s.actions, request.cwd->c_str());

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&s.attr, 0);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
    if (rc == 0)
      rc = posix_spawnattr_setflags(
          &s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    if (rc == 0) {
      ExecVectors vectors = exec_vectors(tagged);
      rc = ::posix_spawn(&pid, executable->c_str(), &s.actions, &s.attr, vectors.argv.data(),
                         vectors.envp.data());
    }
  }

  // Only the child holds the write ends from here on, so each read end ends
  // when the child (and whatever inherited them) has closed its output.
  close_fd(out.write);
  close_fd(err_pipe.write);
  if (rc != 0) {
    close_fd(out.read);
    close_fd(err_pipe.read);
    return err("posix_spawn 失败: " + os_error_text(rc));
  }

  ChildProcess child;
  child.pid_ = pid;
  child.tag_ = tag;
  child.stdout_fd_ = out.read;
  child.stderr_fd_ = err_pipe.read;
  // Readable once the child ended, so a wait wakes at its end, not at a
  // tick. The child is ours and unreaped, so the number cannot be reused yet.
  child.end_fd_ = open_pidfd(pid);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(o.pid_),
      tag_(std::move(o.tag_)),
      stdout_fd_(o.stdout_fd_),
      stderr_fd_(o.stderr_fd_),
      end_fd_(o.end_fd_),
      reaped_(o.reaped_.load()),
      status_(o.status_) {
  o.pid_ = -1;
  o.tag_.clear();
  o.stdout_fd_ = -1;
  o.stderr_fd_ = -1;
  o.end_fd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    ChildProcess old(std::move(o));  // ends up with our former child and cleans it up
    std::swap(pid_, old.pid_);
    std::swap(tag_, old.tag_);
    std::swap(stdout_fd_, old.stdout_fd_);
    std::swap(stderr_fd_, old.stderr_fd_);
    std::swap(end_fd_, old.end_fd_);
    bool reaped = reaped_.load();
    reaped_.store(old.reaped_.load());
    old.reaped_.store(reaped);
    std::swap(status_, old.status_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  close_pipes();
  if (pid_ > 0 && !reaped_) {
    kill_tree();
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  close_fd(end_fd_);
}

void ChildProcess::close_pipes() {
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

// ---- waiting ----------------------------------------------------------------

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (reaped_) return status_;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    int e = errno;
    reaped_ = true;  // nothing left to wait for
    return err(os_error_text(e));
  }
  if (r == 0) return std::optional<ExitStatus>{};
  reaped_ = true;
  status_ = decode_status(raw);
  return status_;
}

Result<ExitStatus> ChildProcess::wait() {
  if (reaped_) {
    if (status_) return *status_;
    return err(os_error_text(ECHILD));
  }
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  if (r < 0) return err(os_error_text(errno));
  status_ = decode_status(raw);
  return *status_;
}

void ChildProcess::kill_tree() {
  // Once reaped, the group's number may belong to someone else: the tags,
  // which every member carries, reach what is left.
  if (pid_ > 0 && !reaped_) ::kill(-pid_, SIGKILL);
  if (!tag_.empty()) kill_tagged_processes(tag_);
}

// ---- reading ----------------------------------------------------------------

namespace {

// Reads what is ready on the open pipes, waiting at most `timeout` (-1: no
// limit) for any, or for `end_fd` (when given) to say the child ended. A pipe
// that ends or fails is closed.
void pump(int& out_fd, int& err_fd, const OnBytes& on_out, const OnBytes& on_err,
          std::chrono::milliseconds timeout, int end_fd) {
  pollfd fds[3];
  nfds_t n = 0;
  int* owners[2];
  const OnBytes* sinks[2];
  if (out_fd >= 0) {
    fds[n] = {out_fd, POLLIN, 0};
    owners[n] = &out_fd;
    sinks[n++] = &on_out;
  }
  if (err_fd >= 0) {
    fds[n] = {err_fd, POLLIN, 0};
    owners[n] = &err_fd;
    sinks[n++] = &on_err;
  }
  const nfds_t pipes = n;
  if (end_fd >= 0) fds[n++] = {end_fd, POLLIN, 0};
  if (n == 0) return;
  int ready = ::poll(fds, n, static_cast<int>(timeout.count()));
  if (ready <= 0) return;  // time-out, or EINTR: the caller loops
  char buf[65536];
  for (nfds_t i = 0; i < pipes; ++i) {
    if (fds[i].revents == 0) continue;
    ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close_fd(*owners[i]);  // end of stream, or a read error ends it
      continue;
    }
    if (*sinks[i]) (*sinks[i])(std::string_view(buf, static_cast<std::size_t>(got)));
  }
}

std::chrono::milliseconds until(Clock::time_point t) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
  if (left < std::chrono::milliseconds(0)) return std::chrono::milliseconds(0);
  return left + std::chrono::milliseconds(1);
}

}  // namespace

Communication ChildProcess::communicate(const OnBytes& on_stdout, const OnBytes& on_stderr,
                                        std::optional<Clock::time_point> deadline,
                                        std::optional<Clock::duration> after_exit) {
  Communication c;
  bool end_seen = false;
  auto note_end = [&](Result<std::optional<ExitStatus>> r) {
    if (!r) {
      c.wait_error = r.error();
    } else if (*r) {
      c.status = **r;
    }
  };
  auto pipes_open = [&] { return stdout_fd_ >= 0 || stderr_fd_ >= 0; };

  while (true) {
    if (!reaped_) note_end(try_wait());
    if (reaped_ && !end_seen) {
      end_seen = true;
      // From the child's end on, what it left behind may hold the pipes only so long.
      if (after_exit) {
        auto drained = Clock::now() + *after_exit;
        deadline = deadline ? std::min(*deadline, drained) : drained;
      }
    }
    if (!pipes_open()) {
      if (reaped_) break;
      if (!deadline) {
        auto r = wait();
        if (r)
          c.status = *r;
        else
          c.wait_error = r.error();
        break;
      }
    }
    if (deadline && Clock::now() >= *deadline) {
      bool ran = !reaped_;
      kill_tree();
      if (ran) {
        c.timed_out = true;
        auto r = wait();
        if (r)
          c.status = std::nullopt;  // killed by us: not the child's own end
        else
          c.wait_error = r.error();
      }
      // Whatever is still buffered or arrives as the group dies, briefly.
      auto grace_end = Clock::now() + kDrainGrace;
      while (pipes_open() && Clock::now() < grace_end)
        pump(stdout_fd_, stderr_fd_, on_stdout, on_stderr, until(grace_end), -1);
      if (!ran) c.pipes_held_open = true;
      close_pipes();
      return c;
    }
    // Wakes for output, for the child's end (its descriptor, once only: it
    // stays readable after the reaping), or for the deadline.
    const int end_fd = reaped_ ? -1 : end_fd_;
    auto wait_for = std::chrono::milliseconds(-1);
    if (!reaped_ && end_fd < 0) wait_for = kTick;
    if (deadline)
      wait_for = wait_for.count() < 0 ? until(*deadline) : std::min(wait_for, until(*deadline));
    if (pipes_open() || end_fd >= 0) {
      pump(stdout_fd_, stderr_fd_, on_stdout, on_stderr, wait_for, end_fd);
    } else {
      std::this_thread::sleep_for(wait_for);
    }
  }
  // With `after_exit` the child's job ends with it: nothing it left goes on.
  if (after_exit) kill_tree();
  return c;
}

// ---- the program's search path ---------------------------------------------

std::optional<std::string> process_path() {
  std::lock_guard lock(path_mutex());
  if (path_override()) return path_override();
  return environment_path_locked();
}

void set_process_path(std::optional<std::string> value) {
  std::lock_guard lock(path_mutex());
  path_override() = std::move(value);
}

std::string search_path_with_first(std::string_view dir, std::string_view rest, char separator) {
  std::string out(dir);
  if (rest.empty()) return out;
  out += separator;
  out += rest;
  return out;
}

std::vector<std::string> environment_with_path(std::string_view path_value) {
  std::lock_guard lock(path_mutex());
  std::vector<std::string> out;
  // "PATH=" would be one empty entry, the working folder: the child gets none.
  bool placed = path_value.empty();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.size() > kPathName.size() && entry.substr(0, kPathName.size()) == kPathName &&
        entry[kPathName.size()] == '=') {
      if (placed) continue;  // one PATH only
      out.push_back(std::string(kPathName) + "=" + std::string(path_value));
      placed = true;
      continue;
    }
    out.emplace_back(entry);
  }
  if (!placed) out.push_back(std::string(kPathName) + "=" + std::string(path_value));
  return out;
}

}  // namespace tw::host
