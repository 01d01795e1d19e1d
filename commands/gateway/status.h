#pragma once
// The two read-only reports the front end polls: whether the Gateway runs
// (HTTP answer, port owner, its uptime) and the machine's processor, memory
// and disk use. Both measure afresh on every call and never fail.
#include <chrono>
#include <cstdint>
#include <optional>

#include "base/events.h"
#include "base/json.h"
#include "commands/gateway/output.h"

namespace tw::commands::gateway {

struct GatewayStatus {
  bool running = false;
  bool http_ok = false;
  std::uint16_t port = 0;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint64_t> uptime_seconds;
};
// Keys in declared order; absent values are null.
void to_json(json::Record& j, const GatewayStatus& s);

struct SystemResources {
  double cpu_usage = 0;  // written as null when not finite
  std::uint64_t memory_used_bytes = 0;
  std::uint64_t memory_total_bytes = 0;
  std::uint64_t disk_used_bytes = 0;
  std::uint64_t disk_total_bytes = 0;
};
void to_json(json::Record& j, const SystemResources& r);

// `check_gateway_status`. The port's owner counts only when it is the
// platform's own (sdk/own_processes.h): another program there means the
// Gateway is not running (logged with its name and pid; `pid` null).
GatewayStatus check_gateway_status(EventSink& app,
                                   std::chrono::milliseconds probe_limit = kGatewayProbeLimit);

// `get_system_resources`: the processor sample runs on the blocking pool;
// the disk is the file system that holds the home folder.
SystemResources get_system_resources();

// The mean usage of the logical processors over `interval`, 0 to 100.
double sample_cpu_usage(std::chrono::milliseconds interval = std::chrono::milliseconds(200));

}  // namespace tw::commands::gateway
