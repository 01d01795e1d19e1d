#pragma once
// Whether a TCP port can be listened on at 127.0.0.1 right now, the way
// Node.js listens (SO_REUSEADDR): a listening socket is opened and closed at
// once. A port reported free is not reserved.
#include <cstdint>

namespace tw::host {

bool can_listen_on_loopback(std::uint16_t port);

}  // namespace tw::host
