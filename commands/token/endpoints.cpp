/*
 * Both lookups take an environment variable first and fall back to a constant of the edition only
 * when the variable is unset.
 */
#include "commands/token/endpoints.h"

#include "config/edition.h"
#include "platform/host/environment.h"

namespace tw::commands::token {

std::string gateway_base_url() {
  return host::env_var("NEW_API_BASE").value_or(std::string(edition::kAiGatewayBase));
}

std::string bridge_base_url() {
  return host::env_var("AI_TOKEN_BRIDGE_BASE").value_or(std::string(edition::kTokenBridgeBase));
}

}  // namespace tw::commands::token
