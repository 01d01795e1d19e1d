#include "commands/token/health.h"

#include "commands/token/endpoints.h"
#include "commands/token/http_client.h"

namespace tw::commands::token {

using namespace std::chrono_literals;

bool token_check_bridge_health() {
  std::string base = bridge_base_url();
  if (base.empty()) return false;
  const TokenHttpClient probe{3s, 3s};
  // The status alone answers: the body is never waited for, so a bridge that
  // is slow to write it still counts as reachable.
  auto got = http::fetch_head_first(
      probe.request("GET", base + "/health"), [](const http::Response&) { return false; },
      kTokenReplyLimit);
  return got.head && got.head->success();
}

}  // namespace tw::commands::token
