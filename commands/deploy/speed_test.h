#pragma once
// The network speed test: samples a primary URL and then its fallbacks, each
// up to twice, until one delivers data at a positive rate.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/command_table.h"
#include "base/events.h"
#include "base/json.h"

namespace tw::commands::deploy {

struct SpeedTestResult {
  bool reachable = false;
  double speed_kbps = 0;
  std::uint64_t latency_ms = 0;
};
void to_json(json::Record& j, const SpeedTestResult& r);

SpeedTestResult test_network_speed(EventSink& events, const std::string& url,
                                   std::uint64_t timeout_ms,
                                   const std::vector<std::string>& fallback_urls);

// `test_network_speed`.
void register_speed_test_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
