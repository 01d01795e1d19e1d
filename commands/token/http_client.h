#pragma once
// The token service's HTTP clients: one per command call, each with its own
// time limits. libcurl makes its handle per request, so building a client
// cannot fail here; a handle that cannot be made fails that request.
#include <chrono>
#include <string>

#include "base/http.h"
#include "base/result.h"

namespace tw::commands::token {

// Every reply of the token services (model lists and prices included) is
// far below this; a longer body fails the call.
inline constexpr std::size_t kTokenReplyLimit = 8 * 1024 * 1024;

struct TokenHttpClient {
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds timeout;  // from sending the request to the reply's last byte

  // A request with this client's limits; TLS verification stays on.
  http::Request request(std::string method, std::string url) const;
  Result<http::Response, http::HttpError> send(const http::Request& request) const;
};

// Every bridge and gateway call but the streamed chat and the health probe:
// 10 s to connect, 30 s for the whole request.
TokenHttpClient token_http_client();
// The streamed chat: 10 s to connect, 120 s from request to last chunk.
TokenHttpClient chat_http_client();

}  // namespace tw::commands::token
