#pragma once
// What every benchmark needs: a sink that drops events, a stopwatch, a
// reference tool run to its end, and one line per comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/events.h"
#include "base/log.h"
#include "commands/tidewick_sdk/hidden_child.h"
#include "platform/host/process.h"

namespace tw::bench {

struct NullSink final : EventSink {
  void emit(std::string_view, std::string, std::string_view) override {}
};

// A benchmark prints its figures only: the code it measures logs nowhere.
inline void quiet_logs() {
  log::Config silent;
  silent.to_stdout = false;
  (void)log::configure(silent);
}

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

// One line per comparison: "<figure>  ours <value>  <reference> <value>
// ratio <ours/reference>  [<goal>]". Values are in `unit` (seconds are shown
// as s, milliseconds as ms...).
inline void report(std::string_view figure, double ours, std::string_view reference_name,
                   double reference, std::string_view unit, std::string_view goal = "") {
  std::printf("%-40.*s ours %9.3f %-3.*s | %-30.*s %9.3f %-3.*s | ratio %5.2f%s%.*s\n",
              int(figure.size()), figure.data(), ours, int(unit.size()), unit.data(),
              int(reference_name.size()), reference_name.data(), reference, int(unit.size()),
              unit.data(), ours / reference, goal.empty() ? "" : "  goal ", int(goal.size()),
              goal.data());
  std::fflush(stdout);
}

// The value below which `share` (0..1) of the samples lie (nearest rank).
inline double percentile(std::vector<double> samples, double share) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  auto rank = static_cast<std::size_t>(share * double(samples.size()));
  return samples[std::min(rank, samples.size() - 1)];
}

inline double median(std::vector<double> samples) {
  return percentile(std::move(samples), 0.5);
}

}  // namespace tw::bench
