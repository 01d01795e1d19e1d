#pragma once
// Starting the platform's Gateway: configuration fix-ups, service
// registration, a detached Gateway process, then readiness checks until its
// page answers on 127.0.0.1 at `gateway.port`. Nothing of the process is kept:
// stop and status find the Gateway again through its port.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/events.h"
#include "base/result.h"
#include "commands/gateway/output.h"

namespace tw::commands::gateway {

using std::chrono_literals::operator""s;

// The waits of the Gateway commands; tests shorten them.
struct GatewayOptions {
  // Before readiness check n the start waits the n-th entry.
  std::vector<std::chrono::milliseconds> readiness_waits = {2s, 3s, 3s, 3s, 3s, 5s, 5s};
  std::chrono::milliseconds probe_limit = kGatewayProbeLimit;
  // How long a stop lets the killed Gateway release its port.
  std::chrono::milliseconds stop_settle = 1s;
  // How long a connection attempt to the port may take.
  std::chrono::milliseconds port_probe_limit = 2s;
  // Between the stop and the start of a restart.
  std::chrono::milliseconds restart_pause = 2s;
};

// The Gateway's own arguments, for both ways of starting it.
const std::vector<std::string>& gateway_arguments();

// `start_gateway`: true once the Gateway answers; otherwise an error text.
// `silent` suppresses every progress line (log lines stay). `tidewick_bin`
// matters only when no deployment is found; it may only name "tidewick".
Result<bool> start_gateway(EventSink& app, const std::optional<std::string>& tidewick_bin,
                           bool silent, const GatewayOptions& options = {});

// "gateway <verb>" of the platform's CLI: nullopt when it cannot start, else
// (stdout + "\n" + stderr, success).
std::optional<std::pair<std::string, bool>> run_gateway_cmd(std::string_view verb);

// The Gateway process itself: node with the entry script and `args`, the
// program's environment with the deployment's PATH, in the entry script's
// folder, detached and hidden. Answers its process id.
Result<std::uint32_t> spawn_gateway_direct(const std::filesystem::path& node,
                                           const std::filesystem::path& entry,
                                           const std::vector<std::string>& args);

}  // namespace tw::commands::gateway
