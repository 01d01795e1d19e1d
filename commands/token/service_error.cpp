/*
 * Turns a code and a message into the JSON error text; the five named helpers only fix the code,
 * so the retry flag is decided in a single place.
 */
#include "commands/token/service_error.h"

#include "base/json.h"

namespace tw::commands::token {

std::string service_error(std::string_view code, std::string_view message) {
  json::Record r;
  r["code"] = std::string(code);
  r["message"] = std::string(message);
  // NETWORK_ERROR gives true and AUTH_FAILED false; a code unknown here also gives false.
  r["retryable"] = code == kNetworkError || code == kBridgeUnavailable;
  return json::to_text(r);
}

std::string err_token_not_found(std::string_view message) {
  return service_error(kTokenNotFound, message);
}
std::string err_network(std::string_view message) {
  return service_error(kNetworkError, message);
}
std::string err_bridge_unavailable(std::string_view message) {
  return service_error(kBridgeUnavailable, message);
}
std::string err_auth_failed(std::string_view message) {
  return service_error(kAuthFailed, message);
}
std::string err_internal(std::string_view message) {
  return service_error(kInternalError, message);
}

}  // namespace tw::commands::token
