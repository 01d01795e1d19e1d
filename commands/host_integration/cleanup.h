#pragma once
// The clean-up of an old installation before a new deployment: six steps in
// a fixed order, each announced, timed and reported on "deploy:log", and a
// reply with the number of things removed. It never fails as a whole.
#include <cstdint>
#include <optional>
#include <string>

#include "base/command_table.h"
#include "base/events.h"
#include "base/json.h"
#include "commands/host_integration/cleanup_steps.h"

namespace tw::commands::host_integration {

struct CleanupResult {
  bool success = true;
  std::uint32_t total_cleaned = 0;
  std::optional<std::string> error;  // never set; written as null
};

// {"success", "total_cleaned", "error"} in that order.
void to_json(json::Record& j, const CleanupResult& r);

// Runs the six steps one after another on the calling thread.
CleanupResult cleanup_tidewick(EventSink& events, CleanupHost& host);

// `cleanup_tidewick`, whose steps run on the blocking pool.
void register_cleanup_commands(cmd::CommandTable& table);

}  // namespace tw::commands::host_integration
