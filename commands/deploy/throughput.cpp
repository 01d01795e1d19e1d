/*
 * Measures a transfer rate from one streamed GET. The head callback fixes the latency and the
 * start of the body; the chunk callback first counts warm-up bytes, then opens the measuring
 * window and ends the stream when a limit is met. The figure is computed afterwards from the state
 * both callbacks share.
 */
#include "commands/deploy/throughput.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace tw::commands::deploy {

namespace {

using Clock = std::chrono::steady_clock;

// The end of a byte range is inclusive, so 0 to 16,777,215 asks for 16,777,216 bytes, exactly 16
// MiB.
constexpr std::uint64_t kRangeEnd = 16'777'215;
constexpr std::uint64_t kWarmupBytes = 1'048'576;
constexpr std::int64_t kWarmupMs = 1'000;
constexpr std::int64_t kWindowMs = 2'000;
constexpr std::int64_t kBodyMs = 4'500;
constexpr std::uint64_t kConfidentBytes = 65'536;

std::int64_t whole_ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The floor keeps the later division away from zero when everything arrives at once.
double seconds_at_least_a_millisecond(Clock::duration d) {
  return std::max(0.001, std::chrono::duration<double>(d).count());
}

}  // namespace

http::Headers source_headers(std::string range) {
  // `identity` asks for an uncompressed body, so that the counted bytes are the bytes transferred.
  return {{"Accept", "*/*"},
          {"Accept-Encoding", "identity"},
          {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"},
          {"Range", std::move(range)}};
}

ThroughputSample sample_throughput(const http::Request& client, const std::string& url) {
  http::Request request = client;
  request.method = "GET";
  request.url = url;
  request.body.clear();
  request.headers = source_headers("bytes=0-" + std::to_string(kRangeEnd));

  ThroughputSample out;
  std::optional<long> status;
  Clock::time_point body_start;
  std::optional<Clock::time_point> window_start;
  std::uint64_t total = 0;
  std::uint64_t warmup_bytes = 0;
  Clock::time_point stopped_at;
  bool stopped = false;

  const auto start = Clock::now();
  auto on_head = [&](const http::Response& head) {
    body_start = Clock::now();
    out.latency_ms = static_cast<std::uint64_t>(whole_ms(body_start - start));
    status = head.status;
    return head.success();  // the body of an error answer is not measured
  };
  auto on_chunk = [&](std::string_view chunk) {
    total += chunk.size();
    const auto now = Clock::now();
    if (!window_start) {
      if (whole_ms(now - body_start) >= kWarmupMs || total >= kWarmupBytes) {
        warmup_bytes = total;
        window_start = now;
      }
      return true;
    }
    // `total > kRangeEnd` holds once all 16 MiB are in, which also ends the transfer from a server
    // that ignores the range. The limits are checked only when a chunk arrives.
    if (whole_ms(now - *window_start) >= kWindowMs || total > kRangeEnd ||
        whole_ms(now - body_start) >= kBodyMs) {
      stopped = true;
      stopped_at = now;
      return false;
    }
    return true;
  };
  (void)http::stream(request, on_chunk, {}, on_head);
  const auto ended = stopped ? stopped_at : Clock::now();

  if (!status) return ThroughputSample{};  // no response head: unreachable
  out.ok = true;
  if (*status < 200 || *status > 299) return out;
  // A read error or the client's time limit ends the body like its end does:
  // the figure rests on what arrived.
  std::uint64_t bytes = 0;
  double seconds = 0;
  // With 1 MiB of warm-up and 4 MiB more within 2 s, the figure is 4096 KiB / 2 s = 2048.
  if (window_start && total > warmup_bytes) {
    bytes = total - warmup_bytes;
    seconds = seconds_at_least_a_millisecond(ended - *window_start);
    out.low_conf = bytes < kConfidentBytes;
  } else if (total == 0) {
    return out;
  } else {
    // No data came after the warm-up, so the whole body counts: 512 KiB in 0.5 s gives 1024,
    // marked as low confidence.
    bytes = total;
    seconds = seconds_at_least_a_millisecond(ended - body_start);
    out.low_conf = true;
  }
  out.speed_kbps = double(bytes) / 1024.0 / seconds;
  return out;
}

}  // namespace tw::commands::deploy
