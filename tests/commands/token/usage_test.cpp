/*
 * Checks the usage-log command against a fake gateway: the request target, the headers and the
 * error texts. The key comes from the token file and the user id from the session, so a test
 * changes those two to change the request. SetUp stores a key and a good reply, and later route
 * calls replace that reply.
 */
#include "commands/token/usage.h"

#include "tests/commands/token/token_test_support.h"

namespace tw::commands::token {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;
using json::Value;
using testing::FakeBridge;
using testing::FakeGateway;
using testing::TokenHome;

constexpr const char* kLog = R"({"data":[{"model_name":"m","quota":3}],"total":1})";

class UsageLog : public ::testing::Test {
 protected:
  // Runs after the members are built, so HOME already points at the temporary folder when the key
  // is written.
  void SetUp() override {
    home.store({{"newapi_token", "sk-usage"}});
    gateway.route("GET", "/api/log/self", HttpResponse::json(200, kLog));
  }
  FakeBridge bridge;
  FakeGateway gateway;
  TokenHome home{bridge, gateway};
  TokenSession session;
};

TEST_F(UsageLog, AsksForThePageAndModelAsGiven) {
  struct Case {
    std::int32_t page;
    std::optional<std::string> model;
    std::string target;
  };
  for (const Case& c : {
           // The page is sent as given, even 0 or negative. No model leaves the parameter out,
           // while an empty one still sends model_name= with nothing after it. Non-ASCII text is
           // escaped byte by byte, so each of the two Chinese characters becomes three escapes.
           Case{2, std::nullopt, "/api/log/self?p=2"},
           Case{0, "gpt-4o", "/api/log/self?p=0&model_name=gpt-4o"},
           Case{-3, "", "/api/log/self?p=-3&model_name="},
           // a model name cannot add query keys or change the path
           Case{1, "a b&p=9#x/模型",
                "/api/log/self?p=1&model_name=a%20b%26p%3D9%23x%2F%E6%A8%A1%E5%9E%8B"},
       }) {
    auto got = token_get_usage(session, c.page, c.model);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, Value::parse(kLog));
    EXPECT_EQ(gateway.requests().back().target, c.target);
  }
  // Set after the loop, so the first recorded request has no user header and the last one has.
  session.with([](SessionFields& f) { f.user_id = 42; });
  ASSERT_TRUE(token_get_usage(session, 1, std::nullopt).ok());
  auto asked = gateway.requests();
  for (const auto& r : asked)
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-usage");
  EXPECT_FALSE(asked.front().header("New-Api-User")) << "no user id, no header";
  EXPECT_EQ(asked.back().header("New-Api-User"), "42");
  // The bridge has no part in this command; the request goes straight to the gateway.
  EXPECT_TRUE(bridge.requests().empty());
}

TEST_F(UsageLog, FailuresArePlainTextsButTheMissingKey) {
  struct Case {
    HttpResponse reply;
    std::string error;
  };
  for (const Case& c : {
           Case{HttpResponse::text(401, "invalid token"), "获取用量日志失败 (401): invalid token"},
           Case{HttpResponse::text(200, "oops"), "解析响应失败: expected value at line 1 column 1"},
       }) {
    gateway.route("GET", "/api/log/self", c.reply);
    auto got = token_get_usage(session, 1, std::nullopt);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  {
    // The guard lives only in this block, so the key check below runs with the gateway reachable
    // again.
    fakes::EnvGuard closed("NEW_API_BASE", "http://127.0.0.1:1");
    auto got = token_get_usage(session, 1, std::nullopt);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().starts_with("请求失败: ")) << got.error();
  }
  const std::size_t asked = gateway.request_count();
  // Overwrites the key from SetUp. The command reads the file on each call, so the change counts
  // at once.
  home.store({{"newapi_token", ""}});
  auto got = token_get_usage(session, 1, "m");
  ASSERT_FALSE(got.ok());
  // The one failure here in the coded JSON form; the others are plain text.
  EXPECT_EQ(got.error(),
            testing::err_text("TOKEN_NOT_FOUND", "未找到 New API Token，请先购买套餐", false));
  EXPECT_EQ(gateway.request_count(), asked) << "nothing is sent without a key";
}

}  // namespace
}  // namespace tw::commands::token
