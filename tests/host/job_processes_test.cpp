// The processes started for jobs: a job's tree is killed even where a
// grandchild left its group and session, and the program's end, however it
// comes, leaves none of them; what is started detached stays.
#include "platform/host/job_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host/detached_process.h"
#include "platform/host/process.h"
#include "tests/fakes/process_state.h"
#include "tests/fakes/temp_dir.h"

namespace tw::host {
namespace {

namespace fs = std::filesystem;

// The session of a process, from /proc.
long session_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line) || line.rfind(')') == std::string::npos) return 0;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  char state = '?';
  long ppid = 0, group = 0, session = 0;
  rest >> state >> ppid >> group >> session;
  return session;
}

bool alive(int pid) {
  return !fakes::process_ended(pid);
}
using fakes::ends_soon;

int read_pid(const fs::path& file) {
  fakes::eventually([&] { return fs::exists(file); });
  int pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

// A job whose script leaves a grandchild in a session of its own and writes
// its pid to `pid_file`; the job itself waits or ends as `tail` says.
SpawnRequest job_leaving_a_detached_grandchild(const fs::path& pid_file, const char* tail) {
  SpawnRequest r;
  r.program = "/bin/sh";
  r.args = {"-c",
            std::string("setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $! > \"$1.tmp\"; "
                        "mv \"$1.tmp\" \"$1\"; ") +
                tail,
            "sh", pid_file.string()};
  r.env = environment_with_path("/usr/bin:/bin");
  return r;
}

TEST(JobProcesses, KillingAJobReachesAGrandchildThatLeftItsSession) {
  fakes::TempDir dir;
  auto job = ChildProcess::spawn(job_leaving_a_detached_grandchild(dir / "pid", "exec sleep 300"));
  ASSERT_TRUE(job.ok()) << job.error();
  const int grandchild = read_pid(dir / "pid");
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(alive(grandchild));
  // The pid is written as soon as `setsid` is started, which may be before it
  // has made its new session.
  EXPECT_TRUE(fakes::eventually([&] { return session_of(grandchild) == grandchild; }))
      << "the grandchild leads its own session (now " << session_of(grandchild) << ")";

  // A second job of the same run is not touched by the first one's kill.
  auto other =
      ChildProcess::spawn(job_leaving_a_detached_grandchild(dir / "other", "exec sleep 300"));
  ASSERT_TRUE(other.ok()) << other.error();
  const int other_grandchild = read_pid(dir / "other");

  job->kill_tree();
  EXPECT_TRUE(ends_soon(grandchild));
  auto end = job->wait();
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end->signal, SIGKILL);
  EXPECT_TRUE(alive(other_grandchild));
  EXPECT_EQ(other->try_wait().value(), std::nullopt);

  // Once its child was reaped, a job's leftovers are still reached by tag.
  other->kill_tree();
  EXPECT_TRUE(ends_soon(other_grandchild));
}

TEST(JobProcesses, TheProgramsEndEndsFinishedJobsLeftoversButNotDetachedProcesses) {
  fakes::TempDir dir;
  auto job = ChildProcess::spawn(job_leaving_a_detached_grandchild(dir / "pid", "exit 0"));
  ASSERT_TRUE(job.ok()) << job.error();
  auto end = job->wait();
  ASSERT_TRUE(end.ok() && end->success());
  const int leftover = read_pid(dir / "pid");
  ASSERT_TRUE(alive(leftover));

  // Started to outlive the program, like the Gateway.
  SpawnRequest gateway;
  gateway.program = "/bin/sleep";
  gateway.args = {"300"};
  gateway.env = environment_with_path("/usr/bin:/bin");
  auto detached = spawn_detached(gateway);
  ASSERT_TRUE(detached.ok()) << detached.error();
  const int kept = static_cast<int>(*detached);

  EXPECT_GE(end_job_processes(), 1u);
  EXPECT_TRUE(ends_soon(leftover));
  EXPECT_TRUE(alive(kept));
  EXPECT_TRUE(alive(::getpid()));
  ::kill(kept, SIGKILL);
}

TEST(JobProcesses, NoJobProcessOutlivesTheProgramWhetherItExitsOrIsKilled) {
  // The probe is a program of its own with one running job; nothing of this
  // test process carries its jobs' tags, so only its watchdog can end them.
  for (const char* mode : {"exit", "wait"}) {
    SCOPED_TRACE(mode);
    fakes::TempDir dir;
    SpawnRequest probe;
    probe.program = TW_JOB_PROBE;
    probe.args = {mode, (dir / "pid").string()};
    probe.env = environment_with_path("/usr/bin:/bin");
    auto program = ChildProcess::spawn(probe);
    ASSERT_TRUE(program.ok()) << program.error();
    const int grandchild = read_pid(dir / "pid");
    ASSERT_GT(grandchild, 0);
    if (std::string(mode) == "wait") {
      ASSERT_TRUE(alive(grandchild));
      ::kill(static_cast<pid_t>(program->pid()), SIGKILL);
    }
    ASSERT_TRUE(program->wait().ok());
    EXPECT_TRUE(ends_soon(grandchild));
    if (alive(grandchild)) ::kill(grandchild, SIGKILL);
  }
}

}  // namespace
}  // namespace tw::host
