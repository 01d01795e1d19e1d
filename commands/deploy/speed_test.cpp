/*
 * Measures download speed over a list of URLs, the primary first and the fallbacks in their given
 * order. Each attempt goes through the shared throughput sampler, and its figures are sent out as
 * deploy log events. The first positive speed ends the whole test. Without one, the result can
 * still say that some URL was reachable, with a speed of 0.
 */
#include "commands/deploy/speed_test.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/deploy_log.h"
#include "base/http.h"
#include "commands/deploy/request.h"
#include "commands/deploy/throughput.h"

namespace tw::commands::deploy {

namespace {

// A floor for the caller's limit: a request for 1000 ms is raised to 6000 ms, which leaves room
// for the sampler's warm-up and its measured window.
constexpr std::uint64_t kMinTimeoutMs = 6000;
// Beyond what the transfer library takes as a limit; no test lasts that long anyway.
constexpr std::uint64_t kMaxTimeoutMs = 0x7fffffff;
constexpr auto kConnectLimit = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(500);
constexpr int kAttempts = 2;

std::string one_decimal(double v) {
  return fmt::format("{:.1f}", v);
}

}  // namespace

void to_json(json::Record& j, const SpeedTestResult& r) {
  j = json::Record::object();
  j["reachable"] = r.reachable;
  j["speed_kbps"] = r.speed_kbps;
  j["latency_ms"] = r.latency_ms;
}

SpeedTestResult test_network_speed(EventSink& events, const std::string& url,
                                   std::uint64_t timeout_ms,
                                   const std::vector<std::string>& fallback_urls) {
  std::vector<std::string> urls{url};
  urls.insert(urls.end(), fallback_urls.begin(), fallback_urls.end());
  http::Request client;
  client.user_agent = std::string(kUserAgent);
  client.connect_timeout = kConnectLimit;
  // The clamp comes before the conversion, so a very large unsigned value cannot turn into a
  // negative duration. The limit applies to each sample, not to the test as a whole.
  client.timeout = std::chrono::milliseconds(std::clamp(timeout_ms, kMinTimeoutMs, kMaxTimeoutMs));

  SpeedTestResult overall;
  for (std::size_t n = 0; n < urls.size(); ++n) {
    const std::string label = n == 0 ? "Primary URL" : "Fallback URL";
    const std::size_t index = n + 1;
    emit_deploy_log_i18n(events, fmt::format("[测速] {} #{}: {}", label, index, urls[n]),
                         "network.speed_test_url",
                         json::Value{{"label", label}, {"index", index}, {"url", urls[n]}});
    SpeedTestResult here;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      if (attempt > 1) {
        emit_deploy_log_i18n(events, fmt::format("[测速] 第{}次重试...", attempt),
                             "network.speed_test_retry", json::Value{{"attempt", attempt}});
        // Blocks the calling thread between the two attempts on the same URL.
        std::this_thread::sleep_for(kRetryPause);
      }
      const auto sample = sample_throughput(client, urls[n]);
      emit_deploy_log_i18n(
          events,
          fmt::format("[测速] reachable={}, speed={:.1f} KB/s ({:.2f} MB/s), latency={}ms{}",
                      sample.ok, sample.speed_kbps, sample.speed_kbps / 1024.0, sample.latency_ms,
                      sample.low_conf ? " (low_conf)" : ""),
          "network.speed_test_result",
          json::Value{{"reachable", sample.ok},
                      {"speed_kbps", one_decimal(sample.speed_kbps)},
                      {"latency", sample.latency_ms},
                      {"low_confidence", sample.low_conf}});
      // A positive speed is enough even when the sample is marked `low_conf`; that flag reaches
      // the log but not the returned result.
      if (sample.speed_kbps > 0) {
        here = {true, sample.speed_kbps, sample.latency_ms};
        break;
      }
      // Reached without data, so another attempt may follow. If that one fails outright, `here`
      // keeps the earlier answer and the URL still counts as reachable.
      if (sample.ok) here = {true, 0, sample.latency_ms};
    }
    emit_deploy_log_i18n(events,
                         fmt::format("[测速] 结果: reachable={}, speed={:.1f} KB/s, latency={}ms",
                                     here.reachable, here.speed_kbps, here.latency_ms),
                         "network.speed_test_result",
                         json::Value{{"reachable", here.reachable},
                                     {"speed", one_decimal(here.speed_kbps)},
                                     {"latency", here.latency_ms}});
    if (here.speed_kbps > 0) return here;
    // A later reachable URL replaces an earlier one, so when none delivers data the latency
    // returned is that of the last URL that answered.
    if (here.reachable) overall = here;
  }
  return overall;
}

void register_speed_test_commands(cmd::CommandTable& table) {
  // `sampleBytes` is a required argument that the handler ignores; absent fallbacks become an
  // empty list.
  table.add(
      "test_network_speed", cmd::Mode::Async,
      [](AppHandle& app, const std::string& url, std::uint64_t timeout_ms, std::uint64_t,
         const std::optional<std::vector<std::string>>& fallbacks) {
        return test_network_speed(app, url, timeout_ms,
                                  fallbacks.value_or(std::vector<std::string>{}));
      },
      cmd::App{}, cmd::Arg<std::string>("url"), cmd::Arg<std::uint64_t>("timeoutMs"),
      cmd::Arg<std::uint64_t>("sampleBytes"), cmd::Opt<std::vector<std::string>>("fallbackUrls"));
}

}  // namespace tw::commands::deploy
