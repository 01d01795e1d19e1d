// The speed test's order of URLs and attempts, its progress lines and how
// samples become one result.
#include "commands/deploy/speed_test.h"

#include <gtest/gtest.h>

#include "tests/commands/deploy/network_test_support.h"
#include "tests/fakes/http_server.h"

namespace tw::commands::deploy {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;

// GoogleTest builds a new fixture for each test, so the request count and the log positions
// checked below start from nothing.
class SpeedTest : public ::testing::Test {
 protected:
  network_testing::NoProxy no_proxy;
  network_testing::LogApp app;
  fakes::HttpServer server;
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& p : app.logs())
      out.push_back(p["i18n_key"]);
    return out;
  }
};

TEST_F(SpeedTest, FastPrimaryEndsTheTestAfterOneAttempt) {
  // The range asks for the first 16 MiB (16777216 bytes), but the route answers 200 with only 3
  // MiB. This shorter full reply still has to count as a usable sample.
  server.route("GET", "/file", [](const HttpRequest& req) {
    EXPECT_EQ(req.header("Range"), "bytes=0-16777215");
    return HttpResponse::text(200, std::string(3 << 20, 'x'));
  });
  // No route is set for the fallback address. The request count of 1 below shows that neither a
  // second attempt nor the fallback was made.
  auto r = test_network_speed(app, server.url("/file"), 25000, {server.url("/never")});
  EXPECT_TRUE(r.reachable);
  EXPECT_GT(r.speed_kbps, 0);
  EXPECT_EQ(server.request_count(), 1u);
  // The attempt and the URL's final result share one key. Their parameters tell them apart:
  // low_confidence is present only in the attempt, which carries speed_kbps where the result
  // carries speed.
  EXPECT_EQ(keys(), (std::vector<std::string>{"network.speed_test_url", "network.speed_test_result",
                                              "network.speed_test_result"}));
  const auto logs = app.logs();
  EXPECT_EQ(logs[0]["line"], "[测速] Primary URL #1: " + server.url("/file"));
  EXPECT_EQ(logs[0]["i18n_params"],
            (json::Value{{"label", "Primary URL"}, {"index", 1}, {"url", server.url("/file")}}));
  const auto attempt = logs[1]["i18n_params"];
  EXPECT_EQ(attempt["reachable"], true);
  EXPECT_TRUE(attempt.contains("low_confidence"));
  EXPECT_TRUE(attempt["speed_kbps"].is_string());
  const auto result = logs[2]["i18n_params"];
  EXPECT_FALSE(result.contains("low_confidence"));
  EXPECT_TRUE(result["speed"].is_string());
}

TEST_F(SpeedTest, ErrorStatusThenDeadFallbackKeepsThePrimarysLatency) {
  server.route("GET", "/missing", [](const HttpRequest&) { return HttpResponse::text(404, "no"); });
  auto r = test_network_speed(app, server.url("/missing"), 0, {"http://127.0.0.1:1/x", ""});
  // A 404 still proves that the server answered, so the result is reachable with a speed of 0. The
  // unreachable fallbacks that follow must not replace it.
  EXPECT_TRUE(r.reachable);
  EXPECT_EQ(r.speed_kbps, 0);
  EXPECT_EQ(server.request_count(), 2u);  // the primary is tried twice
  const auto lines = app.lines();
  // Three URLs, each: URL line, attempt, retry, attempt, result.
  ASSERT_EQ(lines.size(), 15u);
  // With five lines for each URL, the primary has indexes 0 to 4, the first fallback 5 to 9 and
  // the empty one 10 to 14. Index 2 is therefore the primary's retry and index 9 the first
  // fallback's result.
  EXPECT_EQ(lines[2], "[测速] 第2次重试...");
  EXPECT_EQ(lines[4].rfind("[测速] 结果: reachable=true, speed=0.0 KB/s, latency=", 0), 0u);
  EXPECT_EQ(lines[5], "[测速] Fallback URL #2: http://127.0.0.1:1/x");
  EXPECT_EQ(lines[6], "[测速] reachable=false, speed=0.0 KB/s (0.00 MB/s), latency=0ms (low_conf)");
  EXPECT_EQ(lines[9], "[测速] 结果: reachable=false, speed=0.0 KB/s, latency=0ms");
  EXPECT_EQ(lines[10], "[测速] Fallback URL #3: ");
}

TEST_F(SpeedTest, NothingReachableIsAnAnswerNotAnError) {
  auto r = test_network_speed(app, "http://127.0.0.1:1/x", 6000, {});
  EXPECT_FALSE(r.reachable);
  EXPECT_EQ(r.speed_kbps, 0);
  EXPECT_EQ(r.latency_ms, 0u);
  // The conversion keeps the number types apart: speed stays a float and prints as 0.0, while
  // latency is an integer and prints as 0.
  json::Record j = r;
  EXPECT_EQ(json::to_text(j), R"({"reachable":false,"speed_kbps":0.0,"latency_ms":0})");
}

}  // namespace
}  // namespace tw::commands::deploy
