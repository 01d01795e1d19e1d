// The key check against stand-ins for the providers: which request each
// dialect sends, how answers become texts, and that the key stays out of
// every text and log line.
#include "commands/deploy/key_check.h"

#include <gtest/gtest.h>

#include "tests/commands/deploy/network_test_support.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/log_capture.h"

namespace tw::commands::deploy {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;

// Long enough to appear masked by its first and last four characters, "sk-t...CRET", where the
// short keys of the first test become "****".
constexpr const char* kKey = "sk-test-1234567890-SECRET";

class KeyCheckTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body. Otherwise a capture that did not work would give an
  // empty log, and the checks that the key is absent would pass for nothing.
  void SetUp() override { ASSERT_TRUE(logs.ok()); }
  std::string log_text() { return logs.text(); }

  network_testing::NoProxy no_proxy;
  fakes::LogCapture logs;
  fakes::HttpServer server;
};

TEST_F(KeyCheckTest, ShortKeysNeverShowWhateverTheirLength) {
  server.route("POST", "/v1/chat/completions", [](const HttpRequest& req) {
    // Cuts off the 7 characters of "Bearer ", so the provider echoes the bare key in its error
    // text.
    return HttpResponse::text(401, "invalid key: " + req.header("Authorization")->substr(7));
  });
  // Lengths 2, 3, 8 and 11. Four characters from each end would give away all of the 8-character
  // key and hide just three of the longest one.
  for (std::string key : {"Zq", "Zq7", "Zq7Xw9Kp", "Zq7Xw9Kp3Lm"}) {
    auto r = probe_provider_api_key(server.url("/v1"), key, "m");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "HTTP 401: invalid key: ****") << key;
  }
  const auto text = log_text();
  // Each key begins with "Zq", so one search covers them all, even the key that is nothing more.
  EXPECT_EQ(text.find("Zq"), std::string::npos) << text;
  EXPECT_NE(text.find("key=****"), std::string::npos);
}

TEST_F(KeyCheckTest, AnEndlessErrorAnswerIsReadOnlyAsFarAsItIsUsed) {
  server.route("POST", "/v1/chat/completions", [](const HttpRequest&) {
    // 256 KiB, then the connection stays open and silent.
    auto r = HttpResponse::text(500, std::string(1 << 20, 'x'));
    // A quarter of the 1 MiB body is sent, far more than the 500 characters the error text needs.
    // A reader that wanted the whole body would hang here.
    r.stall_after = 256 * 1024;
    return r;
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = probe_provider_api_key(server.url("/v1"), kKey, "m");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
      << "not held until the 30 s limit";
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "HTTP 500: " + std::string(500, 'x'));
}

TEST_F(KeyCheckTest, OpenAiCompatibleChatAndModelList) {
  server.route("POST", "/v1/chat/completions", [](const HttpRequest& req) {
    EXPECT_EQ(req.header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(req.header("User-Agent"), std::nullopt);
    EXPECT_EQ(
        req.body,
        R"({"max_tokens":5,"messages":[{"content":"Hi","role":"user"}],"model":"gpt-4o/mini","stream":false})");
    return HttpResponse::json(200, "{}");
  });
  server.route("GET", "/v1/models",
               [](const HttpRequest&) { return HttpResponse::json(201, "[]"); });
  // All slashes at the end of the base are dropped before the path is added. Of the model only the
  // part up to the first slash goes, so "gpt-4o/mini" keeps its own slash.
  auto chat = probe_provider_api_key(server.url("/v1///"), kKey, "openai/gpt-4o/mini");
  ASSERT_TRUE(chat.ok()) << chat.error();
  EXPECT_EQ(chat.value(), "HTTP 200");
  // A model of nothing but blanks means there is nothing to chat with, so the probe asks for the
  // model list instead. Any 2xx would not read the same: the text carries the code received, here
  // 201.
  auto list = probe_provider_api_key(server.url("/v1"), kKey, "  ");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value(), "HTTP 201");
  const auto text = log_text();
  EXPECT_NE(text.find("去掉 LiteLLM 路由前缀: openai/gpt-4o/mini → gpt-4o/mini"),
            std::string::npos);
  EXPECT_NE(text.find("key=sk-t...CRET"), std::string::npos);
  EXPECT_EQ(text.find(kKey), std::string::npos);
}

TEST_F(KeyCheckTest, ErrorAnswersCarryTheCodeAndAnExcerptWithoutTheKey) {
  // The two bytes of "é" are the 500th and 501st, so a cut after 500 bytes would split it and the
  // excerpt steps back to 499. The key lies beyond the cut; the second route covers a key inside
  // the excerpt.
  std::string long_body = std::string(499, 'a') + "é" + std::string(100, 'b') + kKey;
  server.route("POST", "/chat/completions", [&](const HttpRequest&) {
    return HttpResponse::text(400, long_body + " API_KEY_INVALID");
  });
  server.route("POST", "/echo/chat/completions", [&](const HttpRequest&) {
    return HttpResponse::text(403, std::string("bad key ") + kKey);
  });
  auto r = probe_provider_api_key(server.url("/"), kKey, "m/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "HTTP 400: " + std::string(499, 'a'));  // never half a character
  auto echo = probe_provider_api_key(server.url("/echo"), kKey, "m");
  ASSERT_FALSE(echo.ok());
  EXPECT_EQ(echo.error(), "HTTP 403: bad key sk-t...CRET");
  EXPECT_EQ(log_text().find(kKey), std::string::npos);
}

TEST_F(KeyCheckTest, NetworkFailureIsPrefixed) {
  // Normally nothing listens on port 1 of the local machine, so the connection is refused at once
  // instead of timing out.
  auto r = probe_provider_api_key("http://127.0.0.1:1", kKey, "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("NETWORK: ", 0), 0u);
}

// The dialect follows the Gemini host name anywhere in the base URL, so a
// loop-back stand-in with that name in its path receives the native request.
TEST_F(KeyCheckTest, GeminiNativeProbeKeyInQueryAndInvalidKeyIsUnauthorized) {
  const std::string prefix = std::string("/") + std::string(kGeminiHost) + "/v1beta";
  server.route_prefix("POST", prefix + "/models/", [&](const HttpRequest& req) {
    // "route/" is dropped as the routing prefix; the slash and blank left in "gemini/pro x" are
    // escaped so that the model stays one path segment. The "/openai/" at the end of the base is
    // gone as well.
    EXPECT_EQ(req.path, prefix + "/models/gemini%2Fpro%20x:generateContent");
    EXPECT_EQ(req.query, "key=sk-test-1234567890-SECRET");
    EXPECT_EQ(req.header("Authorization"), std::nullopt);
    EXPECT_EQ(
        req.body,
        R"({"contents":[{"parts":[{"text":"Hi"}]}],"generationConfig":{"maxOutputTokens":5}})");
    // Sent with status 400, yet expected below as 401: in this dialect the reason in the body
    // decides. The OpenAI-style test above has the same word in its body and stays at 400.
    return HttpResponse::text(400, R"({"error":{"details":[{"reason":"API_KEY_INVALID"}]}})");
  });
  auto r = probe_provider_api_key(server.url(prefix + "/openai/"), kKey, "route/gemini/pro x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("HTTP 401: ", 0), 0u) << r.error();
  // The key is part of the request URL here, so logging that URL unmasked would already leak it.
  EXPECT_EQ(log_text().find(kKey), std::string::npos);
}

TEST_F(KeyCheckTest, RedirectToAnotherHostDoesNotCarryTheKey) {
  fakes::HttpServer other;
  other.route("GET", "/models", [](const HttpRequest& req) {
    EXPECT_EQ(req.header("Authorization"), std::nullopt);
    return HttpResponse::text(401, "who are you");
  });
  server.route("GET", "/v1/models", [&](const HttpRequest&) {
    return HttpResponse::redirect(307, other.url("/models"));
  });
  auto r = probe_provider_api_key(server.url("/v1"), kKey, "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "HTTP 401: who are you");
  // Shows that the redirect was followed, and so that the header check in the other server's
  // handler really ran.
  EXPECT_EQ(other.request_count(), 1u);
}

}  // namespace
}  // namespace tw::commands::deploy
