/*
 * Runs the HTTP client against a fake server inside the test process and checks both what the
 * client returns and what the server received. Each fixture test registers handlers for its paths,
 * builds a request for one of them and passes it to fetch(), stream() or fetch_head_first(). A
 * response with any status counts as a result, whereas a transport failure, a broken limit or a
 * cancelling callback comes back as an error with a kind. Status phrases, percent encoding and
 * body decoding are checked without a server.
 */
#include "base/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "tests/fakes/http_server.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/tls_front.h"

namespace tw::http {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;
using Kind = HttpError::Kind;
using namespace std::chrono_literals;

// Well above the largest body used here, which is 3 MiB and 17 bytes, so the limit is not what
// makes a fetch in these tests fail.
constexpr std::size_t kTestLimit = 16 * 1024 * 1024;

// GoogleTest builds a new fixture for each test, so routes and recorded requests start out empty
// and requests().at(0) is the first call of that test.
class HttpTest : public ::testing::Test {
 protected:
  // Test traffic never goes through a proxy of the environment.
  Request get(std::string_view path) const {
    Request r;
    r.url = server.url(path);
    r.no_proxy = true;
    return r;
  }

  fakes::HttpServer server;
};

TEST(HttpPercentEncode, KeepsOnlyUnreservedBytes) {
  // Text outside ASCII is encoded byte by byte from its UTF-8 form: "é" is the two bytes C3 A9 and
  // becomes "%C3%A9", with hex digits in upper case. A blank becomes "%20", not "+".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a b+c", "a%20b%2Bc"},
      {"~._-AZaz09", "~._-AZaz09"},
      {"技能", "%E6%8A%80%E8%83%BD"},
      {"é", "%C3%A9"},
      {"a/b?c=d&e#f%", "a%2Fb%3Fc%3Dd%26e%23f%25"},
  };
  for (const auto& [given, encoded] : cases)
    EXPECT_EQ(percent_encode(given), encoded) << given;
}

TEST_F(HttpTest, GetReturnsBodyStatusAndHeaders) {
  server.route("GET", "/hello", [](const HttpRequest&) {
    auto r = HttpResponse::text(200, "hi there");
    // The padding must be gone from what header() returns, and the lookups below use other letter
    // cases than the names that were sent.
    r.headers.emplace_back("X-Tag", "  spaced value  ");
    return r;
  });
  auto req = get("/hello?x=1");
  // libcurl takes a header line with a colon and no value as an order to leave that header out, so
  // an empty value needs separate treatment to reach the server.
  req.headers = {{"Accept", "text/plain"}, {"X-Empty", ""}};
  req.user_agent = "tester/1.0";

  auto res = fetch(req, kTestLimit);
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->reason, "OK");
  EXPECT_EQ(res->status_text(), "200 OK");
  EXPECT_TRUE(res->success());
  EXPECT_EQ(res->body, "hi there");
  EXPECT_EQ(res->header("x-tag"), "spaced value");
  EXPECT_EQ(res->header("CONTENT-LENGTH"), "8");
  EXPECT_EQ(res->header("X-Missing"), std::nullopt);
  EXPECT_EQ(res->effective_url, server.url("/hello?x=1"));

  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.query, "x=1");
  EXPECT_EQ(seen.header("Accept"), "text/plain");
  EXPECT_EQ(seen.header("X-Empty"), "");
  EXPECT_EQ(seen.header("User-Agent"), "tester/1.0");
}

TEST_F(HttpTest, NoUserAgentUnlessGiven) {
  // No route is registered for this path. The call is still ok, since any status is a response,
  // and the server records the request either way.
  ASSERT_TRUE(fetch(get("/"), kTestLimit).ok());
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), std::nullopt);
}

TEST_F(HttpTest, PostAndOtherMethodsSendTheirBody) {
  server.route_prefix("*", "/echo", [](const HttpRequest& r) {
    // Echoing the method along with the body shows both that the right verb was sent and that no
    // byte of the body was lost.
    return HttpResponse::text(201, r.method + ":" + r.body);
  });
  // Large enough that libcurl would otherwise wait for "100 Continue".
  const std::string big(200'000, 'b');
  struct Case {
    std::string method;
    std::string body;
  };
  // The empty bodies matter too: a POST or DELETE without content must complete like the others
  // and arrive with an empty body.
  for (const auto& c : {Case{"POST", R"({"a":1})"}, Case{"POST", ""}, Case{"PUT", big},
                        Case{"DELETE", ""}, Case{"PATCH", "p"}}) {
    auto req = get("/echo");
    req.method = c.method;
    req.body = c.body;
    req.headers = {{"Content-Type", "application/json"}};
    auto res = fetch(req, kTestLimit);
    ASSERT_TRUE(res.ok()) << c.method << ": " << res.error().message;
    EXPECT_EQ(res->status_text(), "201 Created");
    EXPECT_EQ(res->body, c.method + ":" + c.body) << c.method;
  }
  EXPECT_EQ(server.requests().at(0).header("Content-Type"), "application/json");
}

TEST_F(HttpTest, HeadHasNoBody) {
  server.route("HEAD", "/h", [](const HttpRequest&) { return HttpResponse::text(200, "abc"); });
  auto req = get("/h");
  req.method = "HEAD";
  auto res = fetch(req, kTestLimit);
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->body, "");
  // The length describes the body a GET would have received. The client must not wait for those
  // three bytes, as none follow a HEAD response.
  EXPECT_EQ(res->header("Content-Length"), "3");
}

TEST_F(HttpTest, ErrorStatusIsAResponseWithItsStatusText) {
  for (int code : {404, 418, 451, 503, 299, 599}) {
    // Registering the same method and path again replaces the earlier handler, so each round gets
    // its own status.
    server.route("GET", "/s", [code](const HttpRequest&) { return HttpResponse::text(code, "x"); });
    auto res = fetch(get("/s"), kTestLimit);
    ASSERT_TRUE(res.ok()) << res.error().message;
    EXPECT_EQ(res->status, code);
    // Integer division puts every code from 200 to 299 in the success class, so 299 succeeds
    // although it has no known phrase.
    EXPECT_EQ(res->success(), code / 100 == 2) << code;
  }
  // Only the status is filled in by hand, so status_text() has to find the phrase from the number
  // and not from a reason sent by a server.
  Response r;
  struct Case {
    long status;
    const char* text;
  };
  for (const auto& c :
       {Case{404, "404 Not Found"}, Case{418, "418 I'm a teapot"},
        Case{429, "429 Too Many Requests"}, Case{451, "451 Unavailable For Legal Reasons"},
        Case{500, "500 Internal Server Error"}, Case{503, "503 Service Unavailable"},
        Case{511, "511 Network Authentication Required"}, Case{299, "299 <unknown status code>"},
        Case{599, "599 <unknown status code>"}}) {
    r.status = c.status;
    EXPECT_EQ(r.status_text(), c.text);
  }
  EXPECT_EQ(reason_phrase(404), "Not Found");
  // An unknown code gives an empty phrase here, while status_text() shows a placeholder for codes
  // such as 299 and 599.
  EXPECT_EQ(reason_phrase(306), "");
}

TEST_F(HttpTest, RedirectsAreFollowedAndOnlyFinalHeadersKept) {
  server.route("GET", "/old", [&](const HttpRequest&) {
    // The first hop uses a relative Location and the second an absolute one, so both forms are
    // resolved in one chain.
    auto r = HttpResponse::redirect(302, "/mid");
    r.headers.emplace_back("X-Hop", "old");
    return r;
  });
  server.route("GET", "/mid",
               [&](const HttpRequest&) { return HttpResponse::redirect(301, server.url("/new")); });
  server.route("GET", "/new", [](const HttpRequest&) { return HttpResponse::text(200, "moved"); });

  auto res = fetch(get("/old"), kTestLimit);
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "moved");
  EXPECT_EQ(res->effective_url, server.url("/new"));
  // Headers of earlier hops must be discarded when the next response begins, or a caller could
  // take a value from a redirect for one of the final answer.
  EXPECT_EQ(res->header("X-Hop"), std::nullopt);
  EXPECT_EQ(res->header("Location"), std::nullopt);

  auto no_follow = get("/old");
  no_follow.follow_redirects = false;
  // With following switched off the redirect itself is the result: the call is ok and the Location
  // header is left for the caller to read.
  auto first = fetch(no_follow, kTestLimit);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->status_text(), "302 Found");
  EXPECT_EQ(first->header("location"), "/mid");
}

TEST_F(HttpTest, RedirectLoopStopsAtTheLimit) {
  server.route("GET", "/loop",
               [](const HttpRequest&) { return HttpResponse::redirect(302, "/loop"); });
  auto req = get("/loop");
  req.max_redirects = 3;
  auto res = fetch(req, kTestLimit);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, Kind::TooManyRedirects);
  EXPECT_NE(res.error().message, "");
  EXPECT_EQ(server.request_count(), 4u);  // the first call and three redirects
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreSpoken) {
  fakes::TempDir dir;
  const auto secret = dir / "secret.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the first request.
  std::ofstream(secret) << "local file";
  server.route("GET", "/to-file", [&](const HttpRequest&) {
    return HttpResponse::redirect(302, "file://" + secret.string());
  });
  server.route("GET", "/to-ftp", [](const HttpRequest&) {
    return HttpResponse::redirect(302, "ftp://127.0.0.1:1/x");
  });
  for (const auto& url : {"file://" + secret.string(), std::string("ftp://127.0.0.1:1/x"),
                          server.url("/to-file"), server.url("/to-ftp")}) {
    Request req;
    req.url = url;
    req.no_proxy = true;
    auto res = fetch(req, kTestLimit);
    ASSERT_FALSE(res.ok()) << url;
    EXPECT_EQ(res.error().kind, Kind::Protocol) << url << ": " << res.error().message;
  }
}

// Every call of the client (whole, streamed or head first) follows redirects
// from https to https only, however many hops lie between.
TEST_F(HttpTest, RedirectsNeverLeadFromHttpsToHttp) {
  // The TLS front passes its requests on to the plain server, so every route below is reachable
  // under both schemes and server.requests() records the calls made through either.
  fakes::TlsFront tls(server.port());
  server.route("GET", "/final",
               [](const HttpRequest&) { return HttpResponse::text(200, "final"); });
  server.route("GET", "/to-http", [&](const HttpRequest&) {
    return HttpResponse::redirect(302, server.url("/final"));
  });
  server.route("GET", "/to-HTTP", [&](const HttpRequest&) {
    // Cutting the first four characters removes "http" and leaves "://" with the rest, so the
    // scheme comes back in capitals. Schemes ignore case, and the refusal must too.
    return HttpResponse::redirect(301, "HTTP" + server.url("/final").substr(4));
  });
  server.route("GET", "/to-relative",
               [](const HttpRequest&) { return HttpResponse::redirect(307, "/final"); });
  server.route("GET", "/to-same-scheme", [&](const HttpRequest&) {
    return HttpResponse::redirect(308, "//127.0.0.1" + tls.url("/final").substr(17));
  });
  server.route("GET", "/to-https",
               [&](const HttpRequest&) { return HttpResponse::redirect(302, tls.url("/final")); });
  server.route("GET", "/up-then-down", [&](const HttpRequest&) {
    return HttpResponse::redirect(302, tls.url("/to-http"));
  });

  enum class Call { Fetch, Stream, HeadFirst };
  struct Case {
    std::string url;
    bool refused;
  };
  // A case is refused when some hop goes from https to http. "/up-then-down" starts on plain http,
  // moves to https and then tries to go back, so checking only the first address would miss it.
  const Case cases[] = {
      {tls.url("/to-http"), true},         {tls.url("/to-HTTP"), true},
      {server.url("/up-then-down"), true}, {tls.url("/to-relative"), false},
      {tls.url("/to-same-scheme"), false}, {tls.url("/to-https"), false},
      {server.url("/to-http"), false},  // plain all the way: nothing to lose
      {server.url("/to-https"), false},
  };
  for (const auto& c : cases) {
    for (Call call : {Call::Fetch, Call::Stream, Call::HeadFirst}) {
      SCOPED_TRACE(c.url + " call " + std::to_string(int(call)));
      Request req;
      req.url = c.url;
      req.no_proxy = true;
      req.trusted_ca_pem = tls.certificate_pem();
      // The request log keeps growing over all cases and call kinds, so each call is judged by the
      // difference from this count.
      const std::size_t finals_before = [&] {
        std::size_t n = 0;
        for (const auto& r : server.requests())
          n += r.path == "/final";
        return n;
      }();
      // The three kinds of call report in different shapes. Their outcomes are brought into these
      // two variables so that one set of checks serves them all.
      std::string body;
      std::optional<HttpError> error;
      if (call == Call::HeadFirst) {
        auto res = fetch_head_first(
            req, [](const Response&) { return true; }, kTestLimit);
        error = res.error;
        body = res.body;
      } else {
        auto res =
            call == Call::Fetch ? fetch(req, kTestLimit) : stream(req, [&](std::string_view chunk) {
              body.append(chunk);
              return true;
            });
        if (!res.ok()) error = res.error();
        // A streamed response has an empty body of its own. Copying it for Call::Stream would wipe
        // what the callback has gathered.
        if (res.ok() && call == Call::Fetch) body = res->body;
      }
      std::size_t finals = 0;
      for (const auto& r : server.requests())
        finals += r.path == "/final";
      if (c.refused) {
        // This has to be an ASSERT, as the next line reads through the optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, Kind::Protocol) << error->message;
        EXPECT_EQ(finals, finals_before);  // the plain address was never asked
      } else {
        // GoogleTest evaluates the streamed message only when the check fails, which is when error
        // holds a value, so an empty optional is not read.
        EXPECT_FALSE(error) << error->message;
        EXPECT_EQ(body, "final");
        EXPECT_EQ(finals, finals_before + 1);
      }
    }
  }
}

TEST_F(HttpTest, RefusedConnectionIsAConnectError) {
  std::string url;
  {
    // The server is destroyed at the end of this block, which leaves an address whose port was
    // just in use and now has no listener.
    fakes::HttpServer gone;
    url = gone.url("/");
  }
  Request req;
  req.url = url;
  req.no_proxy = true;
  auto res = fetch(req, kTestLimit);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, Kind::Connect);
  // Leaving out the first letter lets the search match both "Connect" and "connect".
  EXPECT_NE(res.error().message.find("onnect"), std::string::npos) << res.error().message;
}

TEST_F(HttpTest, TotalTimeoutEndsADelayedAnswer) {
  server.route("GET", "/slow", [](const HttpRequest&) {
    auto r = HttpResponse::text(200, "late");
    r.delay = 60s;
    return r;
  });
  auto req = get("/slow");
  // The limit is far below the 60 second delay, so a timeout that had no effect would show as a
  // very slow test or a wrong result.
  req.timeout = 200ms;
  auto res = fetch(req, kTestLimit);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, Kind::Timeout);
}

TEST_F(HttpTest, StalledBodyIsDetected) {
  server.route("GET", "/stall", [](const HttpRequest&) {
    auto r = HttpResponse::text(200, std::string(100'000, 's'));
    r.stall_after = 1000;
    return r;
  });
  auto req = get("/stall");
  // This bounds how long the transfer may make no progress, not how long it may take in total.
  // Both cases end with the same Timeout kind.
  req.stall_window = 1s;
  std::size_t received = 0;
  auto res = stream(req, [&](std::string_view chunk) {
    received += chunk.size();
    return true;
  });
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, Kind::Timeout);
  // Bytes that arrived before the pause have already been handed to the callback. A caller that
  // stores chunks must expect partial data when the call fails.
  EXPECT_EQ(received, 1000u);
}

TEST_F(HttpTest, DroppedConnectionIsAnError) {
  // The two framings reveal a cut in different ways: a plain body falls short of its
  // Content-Length, while a chunked one lacks its closing chunk. Either must give an error and not
  // a short but successful body.
  for (bool chunked : {false, true}) {
    server.route("GET", "/drop", [chunked](const HttpRequest&) {
      auto r = HttpResponse::text(200, std::string(50'000, 'd'));
      r.drop_after = 2000;
      r.chunked = chunked;
      return r;
    });
    auto res = fetch(get("/drop"), kTestLimit);
    ASSERT_FALSE(res.ok()) << "chunked=" << chunked;
    EXPECT_NE(res.error().kind, Kind::Cancelled);
    EXPECT_NE(res.error().message, "");
  }
}

// Adds one large body, served from a file with a known length, in chunks without one, and as a
// slow 64 KiB excerpt.
class StreamTest : public HttpTest {
 protected:
  void SetUp() override {
    // The odd 17 bytes keep the size from being a multiple of a usual buffer size, so the last
    // piece is a partial one.
    content_.resize(3 * 1024 * 1024 + 17);
    // The pattern repeats only every 251 bytes, a prime: it runs 0, 131, 11 (262 - 251) and so on.
    // Losing or doubling a block whose size is a power of two shifts it and shows up in the
    // comparison.
    for (std::size_t i = 0; i < content_.size(); ++i)
      content_[i] = char(i * 131 % 251);
    std::ofstream(file_, std::ios::binary) << content_;
    server.route("GET", "/file",
                 [&](const HttpRequest&) { return HttpResponse::from_file(file_); });
    server.route("GET", "/chunked", [&](const HttpRequest&) {
      auto r = HttpResponse::from_file(file_);
      r.chunked = true;
      return r;
    });
    server.route("GET", "/paced", [&](const HttpRequest&) {
      auto r = HttpResponse::text(200, content_.substr(0, 64 * 1024));
      // At this rate 64 KiB take about a quarter of a second, which leaves time for several
      // progress reports before the body is complete.
      r.bytes_per_second = 256 * 1024;
      return r;
    });
  }

  // Members are initialised in the order they are declared, so the directory must stay above
  // file_, whose path is built from it.
  fakes::TempDir dir_;
  std::filesystem::path file_ = dir_ / "blob.bin";
  std::string content_;
};

TEST_F(StreamTest, ChunksCarryTheWholeBody) {
  for (const char* path : {"/file", "/chunked"}) {
    std::string collected;
    auto res = stream(get(path), [&](std::string_view chunk) {
      collected.append(chunk);
      return true;
    });
    ASSERT_TRUE(res.ok()) << res.error().message;
    EXPECT_EQ(res->body, "") << path;
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data; the
    // size is reported instead.
    EXPECT_TRUE(collected == content_) << path << " got " << collected.size() << " bytes";
  }
  auto whole = fetch(get("/chunked"), kTestLimit);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(whole->body == content_);
}

TEST_F(StreamTest, ProgressReachesTheKnownTotal) {
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
  auto res = stream(
      get("/paced"), [](std::string_view) { return true; },
      [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        calls.emplace_back(received, total);
        return true;
      });
  ASSERT_TRUE(res.ok()) << res.error().message;
  ASSERT_GE(calls.size(), 2u);
  // Equal neighbours are allowed, since progress may be reported again without new bytes. Only a
  // count that goes down is wrong.
  for (std::size_t i = 1; i < calls.size(); ++i)
    EXPECT_GE(calls[i].first, calls[i - 1].first);
  EXPECT_EQ(calls.back().first, 64u * 1024);
  EXPECT_EQ(calls.back().second, 64u * 1024);
}

TEST_F(StreamTest, ProgressWithoutLengthHasNoTotal) {
  // Starts with a value so that the nullopt expected at the end can only have come from the
  // callback.
  std::optional<std::uint64_t> last_total = 1;
  std::uint64_t last_received = 0;
  auto res = stream(
      get("/chunked"), [](std::string_view) { return true; },
      [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        last_received = received;
        last_total = total;
        return true;
      });
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(last_received, content_.size());
  EXPECT_EQ(last_total, std::nullopt);
}

TEST_F(StreamTest, ChunkOrProgressCallbackCanCancel) {
  std::size_t received = 0;
  auto by_chunk = stream(get("/file"), [&](std::string_view chunk) {
    received += chunk.size();
    // Returning false stops the transfer at the first chunk that brings the count to 100,000 or
    // more, so received may end somewhat above that but below the full size.
    return received < 100'000;
  });
  ASSERT_FALSE(by_chunk.ok());
  EXPECT_EQ(by_chunk.error().kind, Kind::Cancelled);
  EXPECT_EQ(by_chunk.error().message, "cancelled");
  EXPECT_LT(received, content_.size());

  // The paced route is used so that progress is reported while the body is still on its way. The
  // chunk callback accepts everything, which leaves the progress callback as the only source of
  // the cancellation.
  auto by_progress = stream(
      get("/paced"), [](std::string_view) { return true; },
      [](std::uint64_t got, std::optional<std::uint64_t>) { return got < 1000; });
  ASSERT_FALSE(by_progress.ok());
  EXPECT_EQ(by_progress.error().kind, Kind::Cancelled);
  EXPECT_EQ(by_progress.error().message, "cancelled");
}

TEST_F(StreamTest, ExceptionInACallbackReachesTheCaller) {
  // An exception is not turned into a Cancelled result: it leaves stream() with its own type, so
  // the caller can tell its own failure from a stop it asked for.
  EXPECT_THROW(
      (void)stream(get("/file"),
                   [](std::string_view) -> bool { throw std::runtime_error("disk full"); }),
      std::runtime_error);
}

TEST(FakeHttpServer, ShutsDownWhileAClientWaits) {
  // Held by pointer so that the server can be destroyed in the middle of the test, while the
  // client's call is still open.
  auto server = std::make_unique<fakes::HttpServer>();
  server->route("GET", "/stall", [](const HttpRequest&) {
    auto r = HttpResponse::text(200, std::string(10'000, 's'));
    r.stall_after = 10;
    return r;
  });
  std::atomic<bool> started{false};
  // Written by the client thread and read here only after join(), which orders the two accesses,
  // so it needs no lock. The started flag is read while that thread runs and therefore has to be
  // atomic.
  std::optional<Result<Response, HttpError>> result;
  Request req;
  req.url = server->url("/stall");
  req.no_proxy = true;
  std::thread client([&] {
    result.emplace(stream(req, [&](std::string_view) {
      started = true;
      return true;
    }));
  });
  // Waiting for the first chunk makes sure the client is in the middle of a body, and not still
  // connecting, when the server goes away.
  while (!started)
    std::this_thread::sleep_for(5ms);
  // The server must go before the join: the client is waiting for bytes that will not come, and
  // the shutdown is what ends its call.
  server.reset();
  client.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->ok());
}

// A byte-order mark decides over the declared charset and is removed; without
// one the declared charset decides, UTF-8 when none or an unknown one.
TEST(HttpBodyText, DecodesByByteOrderMarkThenCharset) {
  struct Case {
    const char* content_type;
    std::string body;
    std::string text;
  };
  // The UTF-16 bodies contain zero bytes, so their lengths are given explicitly. Their literals
  // are split because "1" is a hex digit and would be read as part of the escape before it. FF FE
  // 31 00 E9 00 is little-endian for "1é"; without the last byte, E9 is half a unit and becomes
  // U+FFFD.
  const Case cases[] = {
      {"application/json", "{\"a\":\"\xC3\xA9\"}", "{\"a\":\"é\"}"},
      {"text/plain; charset=GBK", "\xB5\xAF\xB4\xB0", "弹窗"},
      {"text/plain; charset=\"ISO-8859-1\"", "caf\xE9", "café"},
      {"text/plain; charset=no-such-charset", "ok\xFF", "ok\uFFFD"},
      {"text/plain; charset=GBK",
       "\xEF\xBB\xBF"
       "é",
       "é"},
      {"text/plain",
       std::string("\xFF\xFE"
                   "1\0\xE9\0",
                   6),
       "1é"},
      {"text/plain",
       std::string("\xFE\xFF\0"
                   "1\0\xE9",
                   6),
       "1é"},
      {"text/plain",
       std::string("\xFF\xFE"
                   "1\0\xE9",
                   5),
       "1\uFFFD"},  // cut in half
  };
  for (const auto& c : cases) {
    // Only the Content-Type matters here. The body is passed separately, which also suits calls
    // that gather it outside the Response.
    Response head;
    head.headers = {{"Content-Type", c.content_type}};
    EXPECT_EQ(body_text(head, c.body), c.text) << c.content_type;
  }
}

}  // namespace
}  // namespace tw::http
