// A stand-in for the program in the job-process tests: it starts one job, a
// shell script that leaves a grandchild in a session of its own and writes
// that grandchild's pid to argv[2], then ends the way argv[1] says: "exit"
// at once without any clean-up of its own (as the program's exit does), or
// "wait" until it is killed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/host/process.h"
#include "tests/fakes/process_state.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  const std::filesystem::path pid_file = argv[2];
  tw::host::SpawnRequest job;
  job.program = "/bin/sh";
  job.args = {"-c",
              "setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $! > \"$1.tmp\"; "
              "mv \"$1.tmp\" \"$1\"; exec sleep 300",
              "sh", pid_file.string()};
  job.env = tw::host::environment_with_path("/usr/bin:/bin");
  auto child = tw::host::ChildProcess::spawn(job);
  if (!child) return 3;
  tw::fakes::eventually([&] { return std::filesystem::exists(pid_file); });
  if (mode == "exit") std::_Exit(0);
  while (true)
    ::pause();
}
