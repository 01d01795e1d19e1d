#pragma once
// What every exchange with the token bridge and the AI gateway shares: the
// signed bridge request, and the reading of replies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/json.h"
#include "base/result.h"
#include "commands/token/http_client.h"
#include "commands/token/session.h"

namespace tw::commands::token {

// POSTs `body`, serialised compactly (keys in ascending byte order), to
// bridge_base_url() + `path` as application/json. The exact bytes sent are
// signed; the headers X-Bridge-Signature and X-Bridge-Timestamp go along
// unless the signing key is empty.
Result<http::Response, http::HttpError> post_to_bridge(const TokenHttpClient& client,
                                                       std::string_view path,
                                                       const json::Value& body);

// A GET of the AI gateway at `path` (query included) with the key as bearer
// token and, when the session knows it, the gateway user id as New-Api-User.
http::Request gateway_get(const TokenHttpClient& client, std::string_view path,
                          std::string_view key, TokenSession& session);

// The plain error texts of one kind of request.
struct FailureTexts {
  std::string_view not_sent;    // "<not_sent>: <transport error>"
  std::string_view refused;     // "<refused> (<status>): <body text>"
  std::string_view unreadable;  // "<unreadable>: <reader error>" for a 2xx body that is no JSON
};

// The 2xx reply of a request read as one JSON value, else the fitting text.
Result<json::Value> json_reply(const Result<http::Response, http::HttpError>& reply,
                               const FailureTexts& texts);

// The reply's body as text, decoded by the charset it declares.
std::string reply_text(const http::Response& reply);

// The body as one JSON value; the error is the reader's description
// ("expected value at line 1 column 1").
Result<json::Value> parse_reply(std::string_view body);

// `key` of an object when it is a JSON integer that fits a signed 64-bit
// value (floats such as 3.0, strings, null and larger integers do not count).
std::optional<std::int64_t> integer_member(const json::Value& object, std::string_view key);
// `key` of an object when it is a JSON string.
std::optional<std::string> string_member(const json::Value& object, std::string_view key);

// Optional values in log lines: Some("name") / Some(12) / None. Text is
// escaped, so a value from a reply cannot break the log line.
std::string log_optional(const std::optional<std::string>& value);
std::string log_optional(const std::optional<std::int64_t>& value);

}  // namespace tw::commands::token
