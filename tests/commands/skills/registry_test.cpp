// The registry client: its base address, the URL component encoder, and the
// retrying GET against a fake registry (statuses, retry-after, dead server).
#include "commands/skills/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/commands/skills/skills_test_support.h"

namespace tw::commands::skills {
namespace {

using testing::FakeRegistry;
using testing::HttpResponse;
using testing::LogCapture;
using testing::retry_lines;

// Only slashes at the very end are cut. The last address ends in a space, so its final slash is
// not trailing and stays, as does the double slash in the middle; an address made of slashes alone
// becomes empty.
TEST(RegistryClient, BaseLosesEveryTrailingSlashAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://r.example/api/v1///", "https://r.example/api/v1"},
      {"https://r.example/api/v1", "https://r.example/api/v1"},
      {"///", ""},
      {"https://r.example//api/v1/ ", "https://r.example//api/v1/ "},
  };
  for (const auto& [given, stored] : cases)
    EXPECT_EQ(BrambleportProvider(given).base_url(), stored) << given;
}

// A plain GET sends the tool's own agent and neither Origin nor Convex-Client, which belong to the
// header set of the browse request.
TEST(RegistryClient, RestRequestsCarryOnlyTheClientsOwnAgent) {
  FakeRegistry registry;
  registry.server.route("GET", "/api/v1/ping", [](auto&) { return HttpResponse::text(200, "ok"); });
  auto reply = get_with_retry(registry.provider(), registry.server.url("/api/v1/ping"), 3);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "ok");
  auto sent = registry.requests_to("/api/v1/ping").at(0);
  EXPECT_EQ(sent.header("User-Agent"), "TidewickTool/1.0");
  EXPECT_FALSE(sent.header("Origin"));
  EXPECT_FALSE(sent.header("Convex-Client"));
}

// Which answers are retried, how long each wait is, and what the log says.
TEST(RegistryClient, RetriesFollowStatusAndRetryAfter) {
  struct Case {
    std::string name;
    // The last answer repeats when requests outnumber the list, so a single 503 is enough for a
    // case that makes four requests.
    std::vector<HttpResponse> answers;
    long final_status;
    std::size_t requests;
    // The expected waits in seconds, one for each retry, so the list is one shorter than the
    // number of requests.
    std::vector<long long> waits;
  };
  auto with_retry_after = [](int status, std::string value) {
    auto r = HttpResponse::text(status, "busy");
    r.headers.emplace_back("Retry-After", std::move(value));
    return r;
  };
  auto ok = HttpResponse::json(200, "{}");
  // A usable retry-after is a whole number of seconds that fits in u64, and waits are capped at
  // 60: 86400 fits and is cut to 60, while 18446744073709551616 is one too large and is ignored.
  // An ignored or missing value falls back to a wait that doubles with each retry, 1, 2, then 4.
  const std::vector<Case> cases = {
      {"404 is final at once", {HttpResponse::text(404, "no")}, 404, 1, {}},
      {"400 is final at once", {HttpResponse::text(400, "bad")}, 400, 1, {}},
      {"429 waits its retry-after", {with_retry_after(429, "5"), ok}, 200, 2, {5}},
      {"a plus sign is allowed", {with_retry_after(429, "+3"), ok}, 200, 2, {3}},
      {"zero waits nothing", {with_retry_after(503, "0"), ok}, 200, 2, {0}},
      {"a huge value is capped", {with_retry_after(429, "86400"), ok}, 200, 2, {60}},
      {"u64 overflow falls back", {with_retry_after(429, "18446744073709551616"), ok}, 200, 2, {1}},
      {"negative falls back",
       {with_retry_after(429, "-1"), with_retry_after(429, "-1"), ok},
       200,
       3,
       {1, 2}},
      {"a fraction falls back", {with_retry_after(429, "1.5"), ok}, 200, 2, {1}},
      {"a lone plus falls back", {with_retry_after(429, "+"), ok}, 200, 2, {1}},
      {"a date falls back",
       {with_retry_after(503, "Wed, 21 Oct 2015 07:28:00 GMT"), ok},
       200,
       2,
       {1}},
      {"four 503s: three retries, the last answer returned",
       {HttpResponse::text(503, "down")},
       503,
       4,
       {1, 2, 4}},
      {"a redirect without a target is retried", {HttpResponse::text(302, ""), ok}, 200, 2, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    LogCapture log;
    registry.answer_in_turn("GET", "/api/v1/x", c.answers);
    const std::string url = registry.server.url("/api/v1/x");
    auto reply = get_with_retry(registry.provider(), url, 3);
    // A 404 or a last 503 is still a successful exchange, so the caller gets a reply and must
    // check its status itself.
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->head.status, c.final_status);
    EXPECT_EQ(registry.server.request_count(), c.requests);
    EXPECT_EQ(registry.waits(), c.waits);
    auto lines = retry_lines(log.text());
    // This must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), c.waits.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A zero wait is logged as "0ns", any other as seconds, such as "5s".
      const std::string delay = c.waits[i] == 0 ? "0ns" : std::to_string(c.waits[i]) + "s";
      // Line i names the status that caused retry i + 1. The index is held at the last answer, so
      // with one 503 listed all three lines read answers[0].
      EXPECT_EQ(lines[i], "[Brambleport] HTTP " +
                              std::to_string(c.answers[std::min(i, c.answers.size() - 1)].status) +
                              " for " + url + ", retry " + std::to_string(i + 1) + "/3 after " +
                              delay);
    }
  }
}

// Retries are for answers with a retryable status; with no answer at all the error comes back at
// once.
TEST(RegistryClient, AFailedExchangeIsNeverRetried) {
  FakeRegistry registry;
  // A dead server: its listener is gone, so the connection is refused.
  std::string url;
  {
    // The address is taken while the server lives, and the end of this block destroys the server
    // before the request is made.
    fakes::HttpServer gone;
    url = gone.url("/api/v1/x");
  }
  auto reply = get_with_retry(registry.provider(), url, 3);
  ASSERT_FALSE(reply);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(reply.error().rfind("请求失败: ", 0), 0u) << reply.error();
  // Each retry is preceded by a recorded wait, even one of zero, so an empty list shows there was
  // none.
  EXPECT_TRUE(registry.waits().empty());
}

}  // namespace
}  // namespace tw::commands::skills
