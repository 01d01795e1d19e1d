#pragma once
// What every benchmark needs: a sink that drops events, a stopwatch, a
// reference tool run to its end, and one line per comparison.
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/events.h"
#include "commands/tidewick_sdk/hidden_child.h"
#include "platform/host/process.h"

namespace tw::bench {

struct NullSink final : EventSink {
  void emit(std::string_view, std::string, std::string_view) override {}
};

inline double seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a tool from the program's PATH; its failure ends the benchmark.
inline void run(const std::string& program, std::vector<std::string> args) {
  host::SpawnRequest r;
  r.program = program;
  r.args = std::move(args);
  r.env = host::environment_with_path(host::process_path().value_or("/usr/bin:/bin"));
  auto out = sdk::spawn_hidden_capture(r);
  if (!out || !out->success)
    throw std::runtime_error(program + " failed: " + (out ? out->stderr_text : out.error()));
}

inline void report(const char* what, double ours, double reference, const char* goal = "") {
  std::printf("%-34s ours %7.2fs  reference %7.2fs  ratio %.2f%s\n", what, ours, reference,
              ours / reference, goal);
}

}  // namespace tw::bench
