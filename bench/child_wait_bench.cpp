// A time-limited child run: `true` started and waited for with a deadline
// through the product's runner, against a bare posix_spawn + waitpid of the
// same program in the same run. Prints p50 and p90 of each; the goal is a
// p90 under 3 ms, i.e. the child's end noticed when it happens.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace {

using namespace tw;
using namespace std::chrono_literals;
constexpr int kRuns = 300;

double ours_once(const std::vector<std::string>& env) {
  return bench::seconds([&] {
    host::SpawnRequest r;
    r.program = "true";
    r.env = env;
    auto out = sdk::spawn_hidden_capture(r, host::Clock::now() + 10s);
    if (!out || !out->success) throw std::runtime_error("true failed");
  });
}

double bare_once() {
  return bench::seconds([] {
    char name[] = "true";
    char* argv[] = {name, nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, name, nullptr, nullptr, argv, environ) != 0)
      throw std::runtime_error("posix_spawnp failed");
    int status = 0;
    ::waitpid(pid, &status, 0);
  });
}

}  // namespace

int main() {
  bench::quiet_logs();
  const auto env = host::environment_with_path(host::process_path().value_or("/usr/bin:/bin"));
  std::vector<double> ours, bare;
  for (int i = 0; i < kRuns; ++i) {  // interleaved, so both see the same load
    ours.push_back(ours_once(env) * 1000);
    bare.push_back(bare_once() * 1000);
  }
  bench::report("time-limited `true` p50", bench::percentile(ours, 0.5),
                "posix_spawn + waitpid p50", bench::percentile(bare, 0.5), "ms");
  bench::report("time-limited `true` p90", bench::percentile(ours, 0.9),
                "posix_spawn + waitpid p90", bench::percentile(bare, 0.9), "ms", "p90 < 3 ms");
  return 0;
}
