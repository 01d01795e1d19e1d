// The remote configuration fetch against a stand-in configuration service:
// the request as sent, which answers give text and which an error, the
// redirect limit, a slow body, a foreign charset and the body cap.
#include "commands/telemetry/popup_config.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/runtime.h"
#include "platform/host/host_profile.h"
#include "tests/commands/telemetry/telemetry_test_support.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"

namespace tw::commands::telemetry {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;

// GoogleTest builds a new fixture for each test, so routes and recorded requests do not carry over
// from one test to the next.
class PopupConfigTest : public telemetry_testing::LoggedTest {
 protected:
  fakes::HttpServer server;
};

TEST_F(PopupConfigTest, GetsTheAddressAsABrowserAndReturnsTheBodyUnparsed) {
  server.route("GET", "/api/cfg.json",
               [](const HttpRequest&) { return HttpResponse::json(200, R"({"popups":[]})"); });
  // The route above is registered without the query and still matches; the query is checked
  // through the recorded target below.
  const std::string url = server.url("/api/cfg.json?lang=zh-Hans&pcid=ABC&t=1");
  auto text = fetch_popup_config(url);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), R"({"popups":[]})");
  // at(0) throws when no request was recorded, so a fetch that never reached the server fails the
  // test here.
  const HttpRequest req = server.requests().at(0);
  EXPECT_EQ(req.target, "/api/cfg.json?lang=zh-Hans&pcid=ABC&t=1");
  EXPECT_EQ(req.header("User-Agent"),
            "Mozilla/5.0 (" + host::current_profile().browser_platform +
                ") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36");
  // nullopt means the header was not sent at all, which differs from an empty one.
  EXPECT_EQ(req.header("Content-Type"), std::nullopt);
  EXPECT_TRUE(logged(
      "[DEBUG][tidewick_app_lib::commands::popup] [popup] fetch_popup_config: " + url + "\n"));
}

// A 2xx status alone decides success: 204 gives an empty text that is still ok, and a body that is
// not JSON passes through. For the other statuses the error is just the number, so the 404 page
// and "oops" are dropped.
TEST_F(PopupConfigTest, OnlyTwoHundredsGiveText) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string answer;  // the text, or the error
  };
  const Case cases[] = {
      {204, "", true, ""},
      {200, "not json at all", true, "not json at all"},
      {304, "", false, "HTTP 304"},
      {404, "<html>missing</html>", false, "HTTP 404"},
      {500, "oops", false, "HTTP 500"},
  };
  for (const auto& c : cases) {
    server.route("GET", "/cfg",
                 [&](const HttpRequest&) { return HttpResponse::text(c.status, c.body); });
    auto text = fetch_popup_config(server.url("/cfg"));
    ASSERT_EQ(text.ok(), c.ok) << c.status;
    EXPECT_EQ(text.ok() ? text.value() : text.error(), c.answer);
    // Read once in each round, so the text searched below holds just what this round logged.
    const std::string log = new_log();
    const std::string warning =
        "[WARN][tidewick_app_lib::commands::popup] [popup] "
        "fetch_popup_config HTTP " +
        std::to_string(c.status) + "\n";
    // Checks both directions: the 404 round must have its warning, and the 204 round must not.
    EXPECT_EQ(log.find(warning) != std::string::npos, !c.ok) << log;
  }
}

TEST_F(PopupConfigTest, FollowsTenRedirectsButNotEleven) {
  server.route_prefix("GET", "/hop/", [&](const HttpRequest& req) {
    // "/hop/" is five characters, so "/hop/10" leaves 10. Each answer redirects to the next lower
    // number until 0 gives the text, so the number in the first address is the number of
    // redirects.
    const int left = std::stoi(req.path.substr(5));
    if (left == 0) return HttpResponse::text(200, "arrived");
    return HttpResponse::redirect(302, server.url("/hop/" + std::to_string(left - 1)));
  });
  auto ten = fetch_popup_config(server.url("/hop/10"));
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten.value(), "arrived");

  // One step more than above: the eleventh redirect is refused, so "arrived" is never reached.
  auto eleven = fetch_popup_config(server.url("/hop/11"));
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().rfind("Request failed: ", 0), 0u) << eleven.error();
  // The log line carries the same cause as the returned error, behind a prefix of its own, so the
  // error's prefix is cut off before comparing.
  EXPECT_TRUE(logged("[popup] fetch_popup_config 请求失败: " +
                     eleven.error().substr(std::string("Request failed: ").size())));
}

TEST_F(PopupConfigTest, ASlowBodyRunsIntoTheTotalLimit) {
  server.route("GET", "/slow", [](const HttpRequest&) {
    auto r = HttpResponse::text(200, std::string(1000, '{'));
    r.stall_after = 10;  // the head at once, then almost nothing
    return r;
  });
  PopupFetchLimits limits;
  // The limit covers the body as well as the head. Because the head has already arrived, the
  // timeout is reported as a failed read and not as a failed request.
  limits.total = std::chrono::milliseconds(800);
  const auto started = std::chrono::steady_clock::now();
  auto text = fetch_popup_config(server.url("/slow"), limits);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().rfind("Failed to read response: Timeout was reached", 0), 0u)
      << text.error();
  // Five seconds leaves a busy machine plenty of slack over the 800 ms limit and still shows that
  // the call did not hang.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(logged("[WARN]"));  // a failed read is not logged
}

TEST_F(PopupConfigTest, BodiesArriveAsUtf8TextUpToTheCap) {
  // Four characters of two GBK bytes each, written as escapes because the literals in this source
  // are UTF-8. The charset in the reply's content type tells the fetch how to convert them.
  const std::string gbk_title = "\xB5\xAF\xB4\xB0\xC5\xE4\xD6\xC3";  // 弹窗配置
  server.route("GET", "/gbk", [&](const HttpRequest&) {
    return HttpResponse::text(200, "{\"title\":\"" + gbk_title + "\"}",
                              "application/json; charset=GBK");
  });
  auto gbk = fetch_popup_config(server.url("/gbk"));
  ASSERT_TRUE(gbk.ok()) << gbk.error();
  EXPECT_EQ(gbk.value(), "{\"title\":\"弹窗配置\"}");

  const std::size_t cap = PopupFetchLimits{}.max_body_bytes;
  // Pinned because the expected error below spells the cap out as 4194304.
  ASSERT_EQ(cap, 4u * 1024 * 1024);
  // Both sides of the limit: 4194304 bytes arrive whole, and 4194305 give an error rather than a
  // shortened text.
  for (std::size_t size : {cap, cap + 1}) {
    server.route("GET", "/big", [&](const HttpRequest&) {
      return HttpResponse::text(200, std::string(size, 'x'));
    });
    auto big = fetch_popup_config(server.url("/big"));
    if (size == cap) {
      ASSERT_TRUE(big.ok()) << big.error();
      EXPECT_EQ(big.value().size(), cap);
    } else {
      ASSERT_FALSE(big.ok());
      EXPECT_EQ(big.error(), "Failed to read response: body larger than 4194304 bytes");
    }
  }
}

TEST_F(PopupConfigTest, AddressesThatGetNoAnswerAreRequestFailures) {
  // A port where no server is expected, a text that is no address and a scheme other than HTTP
  // share one error prefix.
  for (const std::string url : {"http://127.0.0.1:1/cfg", "not an address", "file:///etc/passwd"}) {
    auto text = fetch_popup_config(url);
    ASSERT_FALSE(text.ok()) << url;
    EXPECT_EQ(text.error().rfind("Request failed: ", 0), 0u) << text.error();
  }
}

TEST_F(PopupConfigTest, TheCommandRunsAsATask) {
  server.route("GET", "/cfg", [](const HttpRequest&) { return HttpResponse::text(200, "{}"); });
  cmd::CommandTable table;
  register_popup_config_commands(table);
  Runtime runtime;
  auto [inv, responder] = fakes::make_call("fetch_popup_config", {{"url", server.url("/cfg")}});
  ASSERT_TRUE(table.dispatch(std::move(inv), {nullptr, &runtime, nullptr}));
  // The answer comes through the responder, so the test waits for it while the runtime is still in
  // scope.
  const auto answer = responder->wait();
  EXPECT_TRUE(answer.ok);
  // The body is answered as a JSON string holding {}, not as an object, because the command does
  // not parse it.
  EXPECT_EQ(answer.json, "\"{}\"");
}

}  // namespace
}  // namespace tw::commands::telemetry
