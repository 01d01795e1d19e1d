#pragma once
// Child processes started without a shell: the program and its arguments go
// to the kernel as one argv vector, the environment is given whole, standard
// input is /dev/null, and every descriptor of ours except the child's own
// pipe ends is closed on exec. Each child leads its own process group so that
// a kill also reaches whatever the child started itself.
#include <sys/types.h>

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
  // The child had ended but its pipes were still held open (by a grandchild)
  // when the deadline passed; the group was killed and reading stopped.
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
  // A child that was never waited for is killed with its group and reaped, so
  // that no stray process outlives its owner.
  ~ChildProcess();

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // Reads both output pipes at once (so a full pipe never stalls the child)
  // and hands each chunk to its callback on the calling thread, until both
  // pipes end and the child is reaped. With a deadline: when it passes while
  // the child runs, the child's group is killed and reaped (`timed_out`);
  // when it passes after the child ended but a pipe is still held open (by a
  // grandchild), the group is killed too and reading stops after a short
  // grace (`pipes_held_open`). Without a deadline it waits as long as
  // the pipes stay open.
  Communication communicate(const OnBytes& on_stdout, const OnBytes& on_stderr,
                            std::optional<Clock::time_point> deadline = std::nullopt);

  // Whether the child has ended, without blocking; reaps it when it has.
  Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the child ends and reaps it.
  Result<ExitStatus> wait();
  // SIGKILL to the child's whole process group; errors are ignored.
  void kill_group();

 private:
  ChildProcess() = default;
  void close_pipes();

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  bool reaped_ = false;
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

// This process's environment as "NAME=value" entries in their order, with
// PATH (exact name) set to `path_value`, added at the end when missing.
std::vector<std::string> environment_with_path(std::string_view path_value);

}  // namespace tw::host
