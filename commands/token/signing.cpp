/*
 * Signs a bridge request body together with the current time. The key is looked up anew for each
 * signature, and the timestamp that was signed is returned beside the signature, because a
 * receiver needs exactly those digits to compute the same value.
 */
#include "commands/token/signing.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "config/edition.h"
#include "platform/host/environment.h"

namespace tw::commands::token {

namespace {

std::string signing_key() {
  return host::env_var("AI_TOKEN_BRIDGE_SIGN_KEY")
      .value_or(std::string(edition::kTokenBridgeSignKey));
}

std::string unix_seconds(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A clock five seconds before 1970 gives -5, which becomes "0", so the text never has a minus
  // sign.
  return std::to_string(seconds < 0 ? 0 : seconds);
}

}  // namespace

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  std::string hex;
  hex.reserve(length * 2);
  // Two digits per byte with a leading zero, so byte 10 becomes "0a" and the 32 bytes of SHA-256
  // give 64 digits.
  for (unsigned int i = 0; i < length; ++i)
    hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

BridgeSignature sign_bridge_request_at(std::string_view body,
                                       std::chrono::system_clock::time_point now) {
  BridgeSignature s;
  s.timestamp = unix_seconds(now);
  std::string key = signing_key();
  // The timestamp is already set here, so an empty key yields a timestamp with an empty signature.
  if (key.empty()) return s;
  std::string message;
  message.reserve(body.size() + s.timestamp.size());
  // Joined without a separator: body {} at time 1700000000 is signed as {}1700000000.
  message.append(body).append(s.timestamp);
  s.signature = hmac_sha256_hex(key, message);
  return s;
}

BridgeSignature sign_bridge_request(std::string_view body) {
  return sign_bridge_request_at(body, std::chrono::system_clock::now());
}

}  // namespace tw::commands::token
