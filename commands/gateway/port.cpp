/*
 * Hands each command on to the sdk's settings and install record, or to the opener passed in. No
 * value is kept here, so each read goes back to the sdk. Only the port change has an order of its
 * own: the setting is written first, then the service is re-installed.
 */
#include "commands/gateway/port.h"

#include <fmt/format.h>

#include "commands/gateway/output.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/install_config.h"
#include "commands/tidewick_sdk/runner.h"

namespace tw::commands::gateway {

std::uint16_t get_config_gateway_port() {
  return sdk::get_gateway_port();
}

Status update_gateway_port(std::uint16_t port) {
  kCliLog.info("[cli] update_gateway_port: {}", port);
  // A failed write returns before the CLI runs, so the service is not re-installed for a port that
  // was never stored.
  if (auto written = sdk::set_gateway_port(port); !written) return written;
  auto run = sdk::run_subcmd_with_args({"gateway", "install", "--force"});
  if (!run) {
    kCliLog.warn("[cli] update_gateway_port: gateway install --force 执行失败");
  } else if (run->second) {
    kCliLog.info("[cli] update_gateway_port: gateway install --force 成功，plist 已更新");
  } else {
    kCliLog.warn("[cli] update_gateway_port: gateway install --force 未成功: {}",
                 first_line(run->first));
  }
  // All three outcomes of the re-install end here as success; a failed one leaves only its warning
  // in the log.
  return {};
}

Result<std::string> get_gateway_token() {
  return sdk::read_gateway_token();
}

Status open_dashboard(std::uint16_t port, host::Opener& opener) {
  auto opened = opener.open(fmt::format("http://127.0.0.1:{}/", port));
  if (!opened) return err("Failed to open browser: " + opened.error());
  return {};
}

Status save_install_path(const std::string& install_path) {
  kCliLog.info("[cli] save_install_path: {}", install_path);
  return sdk::write_install_path(install_path);
}

std::optional<std::string> get_install_path() {
  return sdk::read_install_path();
}

}  // namespace tw::commands::gateway
