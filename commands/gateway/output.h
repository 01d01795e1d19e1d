#pragma once
// What every Gateway and platform command shares: the plain progress line,
// the Gateway's readiness probe, the log target of the module and the
// "seconds with one decimal" form of timing lines.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/events.h"
#include "base/log.h"

namespace tw::commands::gateway {

inline constexpr log::Target kCliLog{"tidewick_app_lib::commands::cli"};

// How long one readiness probe may take, the whole request included.
inline constexpr std::chrono::seconds kGatewayProbeLimit{8};

// One "deploy:log" line without a translation key: escape sequences removed,
// nothing sent when the rest is blank. The line itself is not trimmed.
void emit_output_line(EventSink& app, std::string_view text);

// Whether anything answers HTTP at http://127.0.0.1:<port>/ within the limit:
// any status counts (404 and 500 too), the body is not read, and proxy
// settings are ignored. Blocking; never fails.
bool check_gateway_http(std::uint16_t port, std::chrono::milliseconds limit = kGatewayProbeLimit);

// The text up to its first line feed, without a carriage return before it.
std::string first_line(const std::string& text);

// Seconds since `start` with one decimal ("2.0").
std::string seconds_since(std::chrono::steady_clock::time_point start);

}  // namespace tw::commands::gateway
