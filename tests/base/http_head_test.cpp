// The head callback of streamed calls: reported once, for the final response,
// before its body; a "no" ends the call before any body byte is taken.
#include <gtest/gtest.h>

#include <vector>

#include "base/http.h"
#include "tests/fakes/http_server.h"

namespace tw::http {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;

Request get(const fakes::HttpServer& server, std::string_view path) {
  Request r;
  r.url = server.url(path);
  r.no_proxy = true;
  return r;
}

TEST(HttpHead, ReportedOnceForTheFinalResponseBeforeItsBody) {
  fakes::HttpServer server;
  server.route("GET", "/old",
               [&](const HttpRequest&) { return HttpResponse::redirect(302, server.url("/new")); });
  server.route("GET", "/new", [](const HttpRequest&) {
    auto r = HttpResponse::text(404, "gone away");
    r.headers.emplace_back("X-Mark", "final");
    return r;
  });
  // Both callbacks write to this one list, so it shows their order relative to each other as well
  // as how often each ran.
  std::vector<std::string> order;
  auto res = stream(
      get(server, "/old"),
      [&](std::string_view chunk) {
        order.push_back("body:" + std::string(chunk));
        return true;
      },
      {},
      [&](const Response& head) {
        order.push_back("head:" + head.status_text() + ":" + head.header("X-Mark").value_or(""));
        return true;
      });
  ASSERT_TRUE(res.ok()) << res.error().message;
  // Two entries mean that the 302 hop was followed without its head being reported, and that the
  // short body came as a single chunk.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "head:404 Not Found:final");
  EXPECT_EQ(order[1], "body:gone away");
}

TEST(HttpHead, RefusingTheHeadCancelsBeforeAnyBody) {
  fakes::HttpServer server;
  server.route("GET", "/big", [](const HttpRequest&) {
    return HttpResponse::text(200, std::string(1 << 20, 'x'));
  });
  std::size_t body_bytes = 0;
  auto res = stream(
      get(server, "/big"),
      [&](std::string_view chunk) {
        // This callback always agrees to go on, so a Cancelled result can only come from the
        // refused head, and any byte counted here would have arrived after that refusal.
        body_bytes += chunk.size();
        return true;
      },
      {}, [](const Response&) { return false; });
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, HttpError::Kind::Cancelled);
  EXPECT_EQ(body_bytes, 0u);
}

TEST(HttpHead, NotReportedWhenNoResponseArrives) {
  fakes::HttpServer server;
  server.route("GET", "/loop", [&](const HttpRequest&) {
    return HttpResponse::redirect(302, server.url("/loop"));
  });
  int heads = 0;
  Request r = get(server, "/loop");
  // The route redirects to itself. After the first request two redirects may be followed, and the
  // 302 that answers the second of them goes past the limit.
  r.max_redirects = 2;
  auto res = stream(
      r, [](std::string_view) { return true; }, {},
      [&](const Response&) {
        ++heads;
        return true;
      });
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, HttpError::Kind::TooManyRedirects);
  // A redirect that is to be followed is not a final response, so the head callback stays silent
  // even though the server did answer.
  EXPECT_EQ(heads, 0);
}

TEST(HttpHead, BodyPastItsLimitIsCutWithoutWaitingForTheRest) {
  fakes::HttpServer server;
  server.route("GET", "/endless", [](const HttpRequest&) {
    // Sends 256 KiB, then nothing more while the connection stays open.
    auto r = HttpResponse::text(500, std::string(1 << 20, 'e'));
    // The pause comes after four times the 64 KiB limit, so the reader has all it may keep, and
    // more, before the server falls silent.
    r.stall_after = 256 * 1024;
    return r;
  });
  server.route("GET", "/exact",
               [](const HttpRequest&) { return HttpResponse::text(200, std::string(1000, 'x')); });
  Request r = get(server, "/endless");
  // A reader that waited for the rest of the body would sit here until this timeout and miss the
  // 10 second bound below, so the two values must stay well apart.
  r.timeout = std::chrono::seconds(20);
  const auto start = std::chrono::steady_clock::now();
  auto cut = fetch_head_first(
      r, [](const Response&) { return true; }, 64 * 1024);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Unlike fetch(), this call can return a head, a partial body and an error together. The error
  // alone does not mean that there was no response.
  ASSERT_TRUE(cut.head);
  EXPECT_EQ(cut.head->status, 500);
  EXPECT_TRUE(cut.body_cut);
  ASSERT_TRUE(cut.error) << "a body past the limit fails the read";
  EXPECT_EQ(cut.error->kind, HttpError::Kind::TooLarge);
  EXPECT_EQ(cut.error->message, "response body is larger than 64 KiB");
  EXPECT_EQ(cut.body, std::string(64 * 1024, 'e'));

  // A body of exactly the limit is whole: only a byte beyond it sets body_cut and the error.
  auto whole = fetch_head_first(
      get(server, "/exact"), [](const Response&) { return true; }, 1000);
  EXPECT_FALSE(whole.body_cut);
  EXPECT_FALSE(whole.error);
  EXPECT_EQ(whole.body.size(), 1000u);
}

// A body that never ends: both readers stop at their limit at once and say so.
TEST(HttpHead, NeverEndingBodyStopsAtTheLimitWithAClearError) {
  fakes::HttpServer server;
  server.route("GET", "/forever",
               [](const HttpRequest&) { return HttpResponse::never_ending(200); });
  Request r = get(server, "/forever");
  // If a reader ignored its limit, this timeout would end the call and the error kind would no
  // longer be TooLarge, so the test fails instead of hanging.
  r.timeout = std::chrono::seconds(5);
  auto fetched = fetch(r, 1024 * 1024);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().kind, HttpError::Kind::TooLarge);
  EXPECT_EQ(fetched.error().message, "response body is larger than 1 MiB");
  auto head_first = fetch_head_first(
      r, [](const Response&) { return true; }, 100);
  ASSERT_TRUE(head_first.error);
  EXPECT_EQ(head_first.error->message, "response body is larger than 100 bytes");
}

}  // namespace
}  // namespace tw::http
