#pragma once
// Stopping the Gateway by its port: end the process that holds it and every
// stray process of this installation (the platform's own, and nothing
// else), and ask the platform's CLI to stop it only when the port stays
// open. A port held by another program means the Gateway is not running.
// Restart = stop, pause, start.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/events.h"
#include "base/result.h"
#include "commands/gateway/start.h"
#include "commands/tidewick_sdk/own_processes.h"

namespace tw::commands::gateway {

// `stop_gateway`: true, or an error text.
Result<bool> stop_gateway(EventSink& app, const GatewayOptions& options = {});

// `restart_gateway`: the stop (its outcome ignored), the pause, then the
// start's outcome.
Result<bool> restart_gateway(EventSink& app, const std::optional<std::string>& tidewick_bin,
                             const GatewayOptions& options = {});

// Whether a TCP connection to 127.0.0.1 at `gateway.port` is made in time.
bool is_gateway_port_open(std::chrono::milliseconds limit = std::chrono::seconds(2));

// Ends the process listening on `port` when it is the platform's own (see
// sdk/own_processes.h), adding it to `ended`; true when it was ended. Any
// other program on the port is left alone and logged.
bool kill_process_on_port(std::uint16_t port, sdk::EndedSet* ended = nullptr);

}  // namespace tw::commands::gateway
