/*
 * Builds the GET that file transfers share and reads an answer's announced size as a plain number.
 */
#include "commands/deploy/request.h"

namespace tw::commands::deploy {

http::Request file_request(const std::string& url, std::chrono::milliseconds limit) {
  http::Request request;
  request.url = url;
  request.user_agent = std::string(kUserAgent);
  request.timeout = limit;
  request.follow_redirects = true;
  request.max_redirects = 10;
  request.headers = {{"Accept", "*/*"}, {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"}};
  return request;
}

std::uint64_t announced_length(const http::Response& head) {
  auto length = head.header("Content-Length");
  if (!length) return 0;
  // `stoull` throws on text without leading digits and on overflow; both end as 0, like a missing
  // header.
  try {
    return std::stoull(*length);
  } catch (...) {
    return 0;
  }
}

}  // namespace tw::commands::deploy
