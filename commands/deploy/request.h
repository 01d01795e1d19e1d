#pragma once
// How the deployment's network calls present themselves, and the request and
// answer details the file transfers share.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/http.h"

namespace tw::commands::deploy {

// Every request of the deployment's network calls presents itself as npm.
inline constexpr std::string_view kUserAgent = "npm/10.9.0 node/v22.14.0 win32 x64";

// The GET of a file from a CDN or mirror: npm's user agent, any content type,
// up to 10 redirects, and `limit` for the whole transfer.
http::Request file_request(const std::string& url, std::chrono::milliseconds limit);

// The Content-Length an answer announces; 0 when it names none or no number.
std::uint64_t announced_length(const http::Response& head);

}  // namespace tw::commands::deploy
