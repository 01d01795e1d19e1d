/*
 * Carries requests to the bridge and the gateway and reads what comes back. Bridge posts are
 * serialised, signed and sent in one call, while gateway requests are only built and left for the
 * caller to send. Replies pass through transport, status and JSON checks in that order, and the
 * member readers then pick typed values without failing on a wrong shape.
 */
#include "commands/token/bridge.h"

#include <fmt/format.h>

#include <limits>

#include "base/json_strict.h"
#include "commands/token/endpoints.h"
#include "commands/token/signing.h"

namespace tw::commands::token {

Result<http::Response, http::HttpError> post_to_bridge(const TokenHttpClient& client,
                                                       std::string_view path,
                                                       const json::Value& body) {
  http::Request r = client.request("POST", bridge_base_url() + std::string(path));
  r.body = json::to_text(body);
  r.headers.emplace_back("Content-Type", "application/json");
  // The signature covers r.body as it stands here; changing the body afterwards would leave the
  // two out of step.
  BridgeSignature s = sign_bridge_request(r.body);
  if (!s.signature.empty()) {
    r.headers.emplace_back("X-Bridge-Signature", std::move(s.signature));
    r.headers.emplace_back("X-Bridge-Timestamp", std::move(s.timestamp));
  }
  return client.send(r);
}

http::Request gateway_get(const TokenHttpClient& client, std::string_view path,
                          std::string_view key, TokenSession& session) {
  http::Request r = client.request("GET", gateway_base_url() + std::string(path));
  r.headers.emplace_back("Authorization", "Bearer " + std::string(key));
  // Without a user id the request still goes out, just without this header.
  if (auto user_id = session_user_id_text(session))
    r.headers.emplace_back("New-Api-User", std::move(*user_id));
  return r;
}

Result<json::Value> json_reply(const Result<http::Response, http::HttpError>& reply,
                               const FailureTexts& texts) {
  if (!reply) return err(fmt::format("{}: {}", texts.not_sent, reply.error().message));
  // The body is quoted in the error, so the text the service gave for refusing reaches the caller.
  if (!reply->success())
    return err(fmt::format("{} ({}): {}", texts.refused, reply->status, reply_text(*reply)));
  auto value = parse_reply(reply->body);
  if (!value) return err(fmt::format("{}: {}", texts.unreadable, value.error()));
  return value;
}

std::string reply_text(const http::Response& reply) {
  return http::body_text(reply, reply.body);
}

Result<json::Value> parse_reply(std::string_view body) {
  auto node = json::parse_strict(body);
  // The strict reader decides whether the text is valid, and only an accepted tree is converted to
  // the value type used elsewhere.
  if (!node) return err(node.error().to_string());
  return json::to_value(*node);
}

std::optional<std::int64_t> integer_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(key));
  if (it == object.end()) return std::nullopt;
  // The unsigned case must come first, because is_number_integer is true for unsigned numbers too.
  // The range check makes 9223372036854775808 yield nothing instead of wrapping to a negative
  // number.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// A missing key, a null and a value of another type all give nothing, so callers cannot tell them
// apart; an empty string is returned as a value.
std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string log_optional(const std::optional<std::string>& value) {
  return value ? fmt::format("Some({:?})", *value) : std::string("None");
}

std::string log_optional(const std::optional<std::int64_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace tw::commands::token
