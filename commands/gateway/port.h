#pragma once
// Small commands over the Gateway's settings and the install record: its
// port (a change re-installs the Gateway service so it takes the new port),
// its access token, its page in the browser, and the chosen install folder.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/host/opener.h"

namespace tw::commands::gateway {

// `get_config_gateway_port`: `gateway.port`, 18789 when unusable.
std::uint16_t get_config_gateway_port();

// `update_gateway_port`: writes the port, then runs "gateway install --force";
// only the write can fail the command.
Status update_gateway_port(std::uint16_t port);

// `get_gateway_token`: the stored token, exactly as stored; never logged.
Result<std::string> get_gateway_token();

// `open_dashboard`: http://127.0.0.1:<port>/ in the default browser.
// Error: "Failed to open browser: <cause>".
Status open_dashboard(std::uint16_t port, host::Opener& opener);

// `save_install_path` / `get_install_path`.
Status save_install_path(const std::string& install_path);
std::optional<std::string> get_install_path();

}  // namespace tw::commands::gateway
