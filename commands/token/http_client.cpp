/*
 * Builds requests that carry their client's two time limits and sends them under the common reply
 * size limit.
 */
#include "commands/token/http_client.h"

namespace tw::commands::token {

using namespace std::chrono_literals;

http::Request TokenHttpClient::request(std::string method, std::string url) const {
  http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.connect_timeout = connect_timeout;
  r.timeout = timeout;
  return r;
}

Result<http::Response, http::HttpError> TokenHttpClient::send(const http::Request& r) const {
  // The time limits used are those in r, even when another client built it.
  return http::fetch(r, kTokenReplyLimit);
}

TokenHttpClient token_http_client() {
  return {10s, 30s};
}
TokenHttpClient chat_http_client() {
  return {10s, 120s};
}

}  // namespace tw::commands::token
