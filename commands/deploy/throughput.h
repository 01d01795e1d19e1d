#pragma once
// The throughput sampler shared by the deploy-source selection and the speed
// test: one ranged GET of up to 16 MiB, a warm-up (1 s or 1 MiB) and a
// measured window (at most 2 s), so that the figure reflects the steady rate
// rather than connection set-up.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/http.h"

namespace tw::commands::deploy {

// The identity headers of probes and samples, with the given byte range
// ("bytes=0-0" for a probe).
http::Headers source_headers(std::string range);

struct ThroughputSample {
  double speed_kbps = 0;         // KiB per second
  std::uint64_t latency_ms = 0;  // time to the response head
  bool ok = false;               // an HTTP response arrived
  bool low_conf = true;          // too little data, or no measured window
};

// Samples `url` with the time limits and user agent of `client` (its URL,
// headers and method are replaced).
ThroughputSample sample_throughput(const http::Request& client, const std::string& url);

}  // namespace tw::commands::deploy
