#pragma once
// The token bridge's request signature: HMAC-SHA256 over the body bytes
// followed by the Unix time's decimal digits, keyed with the bridge's shared
// secret. The key never leaves this module.
#include <chrono>
#include <string>
#include <string_view>

namespace tw::commands::token {

struct BridgeSignature {
  std::string signature;  // 64 lower-case hex digits; empty when the key is empty
  std::string timestamp;  // whole seconds since 1970 ("0" for an earlier clock)
};

// Signs `body` at the system clock's time with AI_TOKEN_BRIDGE_SIGN_KEY when
// set (an empty value counts), else with the built-in key.
BridgeSignature sign_bridge_request(std::string_view body);
// The same at a given time (for tests of the clock's edge).
BridgeSignature sign_bridge_request_at(std::string_view body,
                                       std::chrono::system_clock::time_point now);

// HMAC-SHA256 of `message` under `key` (RFC 2104; keys over 64 bytes are
// hashed first), as 64 lower-case hex digits.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

}  // namespace tw::commands::token
