#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

// glibc 2.36's header declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include "platform/host/job_processes.h"
#include "platform/host/secure_random.h"

namespace tw::host {

namespace {

// A scan round finds what the last one killed still dying, or a process
// forked meanwhile; rounds go on until one finds nothing, about a second at most.
constexpr int kMaxRounds = 50;
constexpr long kRoundPauseNanos = 20'000'000;

// ---- killing by tag ------------------------------------------------------------
// Everything here is async-signal-safe (no allocation, no locks): the
// watchdog runs it in a process forked from a program with many threads.

// Distinct processes signalled, for the count.
class Signalled {
 public:
  void add(pid_t pid) {
    for (std::size_t i = 0; i < held_; ++i)
      if (pids_[i] == pid) return;
    if (held_ < pids_.size()) pids_[held_++] = pid;
    ++count_;
  }
  std::size_t count() const { return count_; }

 private:
  std::array<pid_t, 512> pids_{};
  std::size_t held_ = 0;
  std::size_t count_ = 0;
};

pid_t pid_of(const char* name) {
  pid_t pid = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || pid > 100'000'000) return 0;
    pid = pid * 10 + (*c - '0');
  }
  return pid;
}

// "<pid>/environ", relative to /proc.
void environ_path(pid_t pid, char* out, std::size_t size) {
  char digits[16];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0 && n < sizeof digits);
  std::size_t at = 0;
  while (n > 0 && at + 1 < size)
    out[at++] = digits[--n];
  for (const char* s = "/environ"; *s != '\0' && at + 1 < size; ++s)
    out[at++] = *s;
  out[at] = '\0';
}

// Whether the NUL-separated entries read from `fd` hold one beginning with `tag`.
bool holds_entry(int fd, const char* tag, std::size_t length) {
  char buf[4096];
  std::size_t matched = 0;
  bool differs = false;
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\0') {
        matched = 0;
        differs = false;
      } else if (!differs) {
        if (c != tag[matched]) {
          differs = true;
        } else if (++matched == length) {
          return true;
        }
      }
    }
  }
}

// One process: pinned by a pidfd first, so that a number freed and reused
// meanwhile is never signalled; then its environment is read.
bool kill_if_tagged(int proc, pid_t pid, const char* tag, std::size_t length) {
  int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0 && errno != ENOSYS) return false;  // gone already
  char path[32];
  environ_path(pid, path, sizeof path);
  int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
  bool tagged = fd >= 0 && holds_entry(fd, tag, length);
  if (fd >= 0) ::close(fd);
  bool sent = false;
  if (tagged)
    sent = pidfd >= 0 ? ::pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) == 0
                      : ::kill(pid, SIGKILL) == 0;
  if (pidfd >= 0) ::close(pidfd);
  return sent;
}

std::size_t kill_tagged(const char* tag, std::size_t length) {
  if (length == 0) return 0;
  int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  const pid_t self = ::getpid();
  Signalled signalled;
  alignas(dirent64) char entries[8192];
  for (int round = 0; round < kMaxRounds; ++round) {
    if (::lseek(proc, 0, SEEK_SET) < 0) break;
    bool hit = false;
    ssize_t n;
    while ((n = ::getdents64(proc, entries, sizeof entries)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* d = reinterpret_cast<const dirent64*>(entries + at);
        at += d->d_reclen;
        const pid_t pid = pid_of(d->d_name);
        if (pid <= 0 || pid == self) continue;
        if (kill_if_tagged(proc, pid, tag, length)) {
          signalled.add(pid);
          hit = true;
        }
      }
    }
    if (!hit) break;
    // A killed process is still listed until it has died; its environment
    // then reads empty, so the next round passes it by.
    timespec pause{0, kRoundPauseNanos};
    ::nanosleep(&pause, nullptr);
  }
  ::close(proc);
  return signalled.count();
}

// ---- the watchdog ----------------------------------------------------------------

// Runs in the forked watchdog: waits until the program's end closes the
// pipe, whatever the end, then kills the run's processes.
[[noreturn]] void watch(int pipe_read, const char* tag, std::size_t length) {
  // Its own session: a hang-up or a signal to the program's group passes it by.
  ::setsid();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    ::sigaction(sig, &action, nullptr);  // none of the program's handlers
  // A signal that ends the program by name reaches this copy too.
  action.sa_handler = SIG_IGN;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE})
    ::sigaction(sig, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_NAME, "tw-job-watchdog");

  // Nothing of the program's stays open here but the pipe, moved to 3.
  ::dup2(pipe_read, 3);
  int null_fd = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd)
    ::dup2(null_fd, fd);
  ::close_range(4, ~0U, 0);

  char byte;
  while (true) {
    ssize_t n = ::read(3, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the program's end (or a broken pipe)
  }
  kill_tagged(tag, length);
  ::_exit(0);
}

struct Run {
  std::mutex mutex;
  std::string prefix;  // "TIDEWICK_TOOL_JOB=<run>."
  std::atomic<std::uint64_t> next_child{0};
  pid_t watched = 0;    // the process whose end the watchdog waits for
  int watch_pipe = -1;  // our end, open until we end
};

Run& run() {
  static Run* r = [] {
    auto* made = new Run;  // never destroyed: the pipe must stay open to the very end
    constexpr std::size_t kRunBytes = 8;
    std::array<unsigned char, kRunBytes> bytes{};
    if (!fill_secure_random(bytes.data(), bytes.size())) {
      auto seed =
          static_cast<std::uint64_t>(std::time(nullptr)) ^ static_cast<std::uint64_t>(::getpid());
      for (auto& b : bytes) {
        b = static_cast<unsigned char>(seed);
        seed >>= 8;
      }
    }
    char hex[2 * kRunBytes + 1];
    for (std::size_t i = 0; i < kRunBytes; ++i)
      std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    made->prefix = std::string(kJobTagName) + hex + ".";
    return made;
  }();
  return *r;
}

// Once per process (a forked copy of the program starts its own).
void ensure_watchdog(Run& r) {
  std::lock_guard lock(r.mutex);
  if (r.watched == ::getpid()) return;
  int fds[2];
  // Without a watchdog the program's own exit still ends its jobs.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const std::string tag = r.prefix;  // the child reads it, never allocates
  pid_t pid = ::_Fork();
  if (pid == 0) {
    ::close(fds[1]);
    watch(fds[0], tag.data(), tag.size());
  }
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    return;
  }
  if (r.watch_pipe >= 0) ::close(r.watch_pipe);  // the pipe of the process we were forked from
  r.watch_pipe = fds[1];
  r.watched = ::getpid();
}

}  // namespace

std::string new_job_tag() {
  Run& r = run();
  ensure_watchdog(r);
  return r.prefix + std::to_string(++r.next_child) + ".";
}

std::size_t kill_tagged_processes(std::string_view tag) {
  return kill_tagged(tag.data(), tag.size());
}

std::size_t end_job_processes() {
  return kill_tagged_processes(run().prefix);
}

}  // namespace tw::host
