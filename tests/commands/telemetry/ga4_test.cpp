// The GA4 sender against a stand-in collect endpoint: what is sent, the
// answer's status as the result without its body, and failures that never
// show the API secret.
#include "commands/telemetry/ga4.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/commands/telemetry/telemetry_test_support.h"
#include "tests/fakes/http_server.h"

namespace tw::commands::telemetry {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;

// Sends events to a local collect endpoint and checks the request, the returned status and the
// log. An HTTP status of any kind counts as a result, while a failure to get one is an error whose
// detail is also logged. The secret travels in the query string, so it is part of the address that
// a transport error might quote; this recognisable value is searched for in errors and log lines.
constexpr const char* kSecret = "s3cr3t-API_value";

class Ga4Test : public telemetry_testing::LoggedTest {
 protected:
  // Ten seconds unless a test needs the limit to run out sooner.
  Ga4Service service(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return Ga4Service{server.url("/mp/collect"), limit};
  }
  // Looks through the given text and the log; with an empty text it checks the log alone.
  void expect_no_secret(const std::string& text) {
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    const std::string log = log_text();
    EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
  }
  fakes::HttpServer server;
};

TEST_F(Ga4Test, PostsThePayloadUnchangedAndAnswersTheStatus) {
  struct Case {
    int status;
    std::string warning;
  };
  // 403 and 500 are returned as values like 204, and differ only in the warning they log.
  const Case cases[] = {{204, ""}, {200, ""}, {403, "HTTP 403"}, {500, "HTTP 500"}};
  for (const auto& c : cases) {
    server.route("POST", "/mp/collect",
                 [&](const HttpRequest&) { return HttpResponse::text(c.status, ""); });
    // The payload is deliberately not JSON: it must arrive byte for byte, without being parsed or
    // refused.
    auto status = send_ga4_event("G-TEST123", kSecret, "{not json", service());
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status.value(), c.status);
    const std::string log = new_log();
    if (c.warning.empty())
      EXPECT_EQ(log, "") << c.status;
    else
      EXPECT_NE(log.find("[WARN][tidewick_app_lib::commands::ga4] [ga4] send_ga4_event " +
                         c.warning + "\n"),
                std::string::npos)
          << log;
  }
  const HttpRequest req = server.requests().at(0);
  EXPECT_EQ(req.query, std::string("measurement_id=G-TEST123&api_secret=") + kSecret);
  EXPECT_EQ(req.body, "{not json");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("User-Agent"), std::nullopt);
  expect_no_secret("");
}

TEST_F(Ga4Test, QueryValuesCannotReshapeTheAddress) {
  server.route("POST", "/mp/collect",
               [](const HttpRequest&) { return HttpResponse::text(204, ""); });
  // Unescaped, this secret would add a second measurement_id and cut the query off at "#".
  // Encoded, "&" becomes %26, "=" %3D, "#" %23 and the space %20. An empty value keeps its key.
  ASSERT_TRUE(send_ga4_event("", "a&measurement_id=evil#x y", "{}", service()).ok());
  ASSERT_TRUE(send_ga4_event("G-1", "", "{}", service()).ok());
  const auto requests = server.requests();
  EXPECT_EQ(requests.at(0).query, "measurement_id=&api_secret=a%26measurement_id%3Devil%23x%20y");
  EXPECT_EQ(requests.at(1).query, "measurement_id=G-1&api_secret=");
}

TEST_F(Ga4Test, TheAnswerBodyIsNeverRead) {
  // A body that never ends would hold the call until the limit if it were read.
  server.route("POST", "/mp/collect", [](const HttpRequest&) {
    auto r = HttpResponse::text(200, std::string(1 << 20, 'x'));
    // The server announces a full answer but stops after 10 bytes of its 1 MiB body.
    r.stall_after = 10;
    return r;
  });
  const auto started = std::chrono::steady_clock::now();
  auto status = send_ga4_event("G-1", kSecret, "{}", service(std::chrono::seconds(5)));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status.value(), 200);
  // The limit is 5 seconds, so finishing in under 4 means that the call did not sit waiting for
  // the rest of the body.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(Ga4Test, FailuresNameNoSecret) {
  server.route("POST", "/mp/collect", [](const HttpRequest&) {
    auto r = HttpResponse::text(204, "");
    // Far beyond the 300 ms that the "late" row allows.
    r.delay = std::chrono::seconds(5);
    return r;
  });
  struct Case {
    const char* label;
    Ga4Service service;
    std::string error_start;
  };
  // The three rows fail at different points: while connecting, while waiting for the answer, and
  // because the address is not HTTP.
  const Case cases[] = {
      {"unreachable", Ga4Service{"http://127.0.0.1:1/mp/collect"}, "GA4 request failed: "},
      {"late", service(std::chrono::milliseconds(300)), "GA4 request failed: Timeout was reached"},
      {"not_http", Ga4Service{"ftp://127.0.0.1/mp/collect"}, "GA4 request failed: "},
  };
  for (const auto& c : cases) {
    auto status = send_ga4_event("G-1", kSecret, "{}", c.service);
    ASSERT_FALSE(status.ok()) << c.label;
    EXPECT_EQ(status.error().rfind(c.error_start, 0), 0u) << c.label << ": " << status.error();
    // The log carries the same detail as the error, with its own words in place of the "GA4
    // request failed: " prefix.
    EXPECT_TRUE(logged("[ga4] send_ga4_event 请求失败: " +
                       status.error().substr(std::string("GA4 request failed: ").size())))
        << c.label;
    expect_no_secret(status.error());
  }
}

}  // namespace
}  // namespace tw::commands::telemetry
