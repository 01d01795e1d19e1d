#include "commands/token/health.h"

#include "commands/token/endpoints.h"
#include "commands/token/http_client.h"

namespace tw::commands::token {

using namespace std::chrono_literals;

bool token_check_bridge_health() {
  std::string base = bridge_base_url();
  if (base.empty()) return false;
  const TokenHttpClient probe{3s, 3s};
  auto reply = probe.send(probe.request("GET", base + "/health"));
  return reply && reply->success();
}

}  // namespace tw::commands::token
