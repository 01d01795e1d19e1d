#pragma once
// Whether something accepts TCP connections at 127.0.0.1 on a port: one
// connection attempt, closed again at once.
#include <chrono>
#include <cstdint>

namespace tw::host {

// True when the connection is made within `limit`; never fails.
bool can_connect_to_loopback(std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace tw::host
