#pragma once
// The token service's error record and its wire form: one line of compact
// JSON {"code":…,"message":…,"retryable":…} that a command rejects its call
// with. The page parses it and chooses its wording by `code`.
#include <string>
#include <string_view>

namespace tw::commands::token {

inline constexpr std::string_view kTokenNotFound = "TOKEN_NOT_FOUND";
inline constexpr std::string_view kNetworkError = "NETWORK_ERROR";
inline constexpr std::string_view kBridgeUnavailable = "BRIDGE_UNAVAILABLE";
inline constexpr std::string_view kAuthFailed = "AUTH_FAILED";
inline constexpr std::string_view kInternalError = "INTERNAL_ERROR";

// The wire text of an error with `code`; `retryable` follows from the code
// (true only for NETWORK_ERROR and BRIDGE_UNAVAILABLE).
std::string service_error(std::string_view code, std::string_view message);

// No usable gateway key or member id, locally or at the bridge.
std::string err_token_not_found(std::string_view message);
// A bridge request could not be sent or got no reply.
std::string err_network(std::string_view message);
// The bridge is not configured or answered unusably, or the gateway refused a key.
std::string err_bridge_unavailable(std::string_view message);
// The bridge refused the caller's account credentials.
std::string err_auth_failed(std::string_view message);
// A local failure.
std::string err_internal(std::string_view message);

}  // namespace tw::commands::token
