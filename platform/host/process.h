#pragma once
// Child processes started without a shell: the program and its arguments go
// to the kernel as one argv vector, the environment is given whole, standard
// input is /dev/null, and every descriptor of ours except the child's own
// pipe ends is closed on exec. Each child leads its own process group and
// carries a job tag (job_processes.h), so that a kill also reaches whatever
// the child started itself, even what left its group.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tw::host {

// Where a child's standard output or error goes.
enum class Stdio { Inherit, Null, Pipe };

struct SpawnRequest {
  // A path, or a bare name looked up in the PATH entry of `env` (like execvp,
  // but in the child's search path rather than ours).
  std::string program;
  std::vector<std::string> args;  // argv[1...]
  std::vector<std::string> env;   // every "NAME=value" the child receives
  std::optional<std::filesystem::path> cwd;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  // Set when the request stands for a program that is not there (a call
  // whose file was not found): starting it fails with this text.
  std::optional<std::string> refusal;
};

// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  // Only a normal exit with code 0 is success.
  bool success() const { return code && *code == 0; }
};

// "<strerror text> (os error <code>)".
std::string os_error_text(int code);

using Clock = std::chrono::steady_clock;
using OnBytes = std::function<void(std::string_view)>;

// What `ChildProcess::communicate` saw.
struct Communication {
  // The child's own end; nullopt when it was not seen (time-out) or could not be read.
  std::optional<ExitStatus> status;
  std::optional<std::string> wait_error;  // waitpid failed: the status is unknown
  bool timed_out = false;  // the deadline passed while the child ran; its group was killed
  // The child had ended but its pipes were still held open (by a process it
  // left behind) when the deadline or the time after its end passed; what
  // it left was killed and reading stopped.
  bool pipes_held_open = false;
};

class ChildProcess {
 public:
  // Starts the child. Errors name the failed step: "创建 stdout 管道失败: ",
  // "创建 stderr 管道失败: " or "posix_spawn 失败: " followed by the OS text.
  static Result<ChildProcess> spawn(const SpawnRequest& request);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child that was never waited for is killed with its tree and reaped, so
  // that no stray process outlives its owner.
  ~ChildProcess();

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // Reads both output pipes at once (so a full pipe never stalls the child)
  // and hands each chunk to its callback on the calling thread, until both
  // pipes end and the child is reaped. With a deadline: when it passes while
  // the child runs, the child's tree is killed and reaped (`timed_out`).
  // When the deadline passes after the child ended, or `after_exit` has
  // passed since its end, and a pipe is still held open (by a process it
  // left behind), the tree is killed too and reading stops after a short
  // grace (`pipes_held_open`). With `after_exit` the child's job ends with
  // it: whatever it left is killed when reading stops, holding the pipes or
  // not. Without a deadline or `after_exit` it waits as long as the pipes
  // stay open.
  Communication communicate(const OnBytes& on_stdout, const OnBytes& on_stderr,
                            std::optional<Clock::time_point> deadline = std::nullopt,
                            std::optional<Clock::duration> after_exit = std::nullopt);

  // Whether the child has ended, without blocking; reaps it when it has.
  Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the child ends and reaps it.
  Result<ExitStatus> wait();
  // SIGKILL to the child's process group while the child runs, and to every
  // process that carries its job tag (its descendants, also those that left
  // the group); errors are ignored. Safe beside a `communicate` on another
  // thread.
  void kill_tree();

 private:
  ChildProcess() = default;
  void close_pipes();

  pid_t pid_ = -1;
  std::string tag_;  // the job tag entry of its environment
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int end_fd_ = -1;  // pidfd of the child; -1 where the kernel has none
  std::atomic<bool> reaped_{false};
  std::optional<ExitStatus> status_;
};

// ---- the program's own search path -----------------------------------------
// Children receive PATH from here. The value can be replaced while the
// program runs (a deployment adds folders to it) without touching the
// process environment, whose setenv is not safe beside other threads.

// The replaced value, else the environment's PATH (nullopt when unset or not UTF-8).
std::optional<std::string> process_path();
// Replaces the value children receive; nullopt goes back to the environment's.
void set_process_path(std::optional<std::string> value);

// A search path with `dir` in front of `rest`: "<dir><separator><rest>", or
// `dir` alone when `rest` is empty (an empty entry means the working folder).
std::string search_path_with_first(std::string_view dir, std::string_view rest, char separator);

// This process's environment as "NAME=value" entries in their order, with
// PATH (exact name) set to `path_value`, added at the end when missing. An
// empty `path_value` leaves PATH out: "PATH=" would search the working folder.
std::vector<std::string> environment_with_path(std::string_view path_value);

}  // namespace tw::host
