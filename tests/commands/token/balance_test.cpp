/*
 * Checks how the member's current token is fetched from the bridge, cached, turned into balance
 * figures and saved when its key changes. A balance request takes the member from the session or
 * the token file, uses a cached reply while it is fresh and asks the bridge otherwise. A forced
 * refresh goes past the cache, and a successful fragment merge drops the cached reply. The fake
 * bridge numbers its replies through the quota and a manual clock sets their age, so the balance
 * alone tells which reply was used.
 */
#include "commands/token/balance.h"

#include <stdexcept>

#include "commands/token/current_token.h"
#include "commands/token/fragment_merge.h"
#include "commands/token/storage.h"
#include "tests/commands/token/token_test_support.h"

namespace tw::commands::token {
namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;
using fakes::HttpResponse;
using json::Value;
using sdk::testing::LogCapture;
using testing::FakeBridge;
using testing::FakeGateway;
using testing::kCurrent;
using testing::ManualClock;
using testing::TokenHome;

class CurrentToken : public ::testing::Test {
 protected:
  // The quota is 100 plus the number of fetches, so the first reply shows 101 and the second 102.
  // The key is read when a request arrives, which lets a test change it between calls. One test
  // calls this again to bring the handler back; the count is not reset by that.
  void SetUp() override {
    bridge.on(kCurrent, [this](const Value& body) {
      ++fetches;
      return HttpResponse::json(200, json::to_text(Value{{"token_key", key},
                                                         {"token_name", "pack"},
                                                         {"remain_quota", 100 + fetches},
                                                         {"member", body["member_id"]}}));
    });
  }
  void member_in_session(std::int64_t id) {
    session.with([id](SessionFields& f) { f.member_id = id; });
  }
  // A failure is reported here and gives -1, which no numbered reply can produce.
  std::int64_t balance_now() {
    auto got = token_get_balance(session, cache);
    EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error());
    return got.ok() ? (*got)["balance"].get<std::int64_t>() : -1;
  }

  FakeBridge bridge;
  FakeGateway gateway;
  TokenHome home{bridge, gateway};
  TokenSession session;
  ManualClock clock;
  // Takes its time from clock, which therefore has to be declared first. Tests move the clock by
  // hand instead of sleeping.
  CurrentTokenCache cache{clock.fn()};
  std::atomic<int> fetches{0};
  std::string key = "sk-pack";
};

TEST_F(CurrentToken, CacheHoldsAReplyForUnderThreeSecondsPerMember) {
  member_in_session(7);
  EXPECT_EQ(balance_now(), 101);
  clock.now += 2999ms;
  EXPECT_EQ(balance_now(), 101) << "fresh: no second request";
  EXPECT_EQ(fetches, 1);
  // Brings the age from 2999 ms to exactly 3000 ms, the first value that counts as stale.
  clock.now += 1ms;
  EXPECT_EQ(balance_now(), 102) << "exactly 3 s is stale";
  EXPECT_EQ(fetches, 2);

  // Another member has an entry of its own.
  auto other = cached_current_token(cache, session, 8);
  ASSERT_TRUE(other.ok());
  // The handler echoes the member id it received, so this shows that the reply was fetched for
  // member 8 and is not member 7's entry.
  EXPECT_EQ((*other)["member"], 8);
  EXPECT_EQ(fetches, 3);

  // The forced refresh always asks and leaves the cache alone.
  auto forced = token_refresh_current_token(session, 7);
  ASSERT_TRUE(forced.ok());
  // The fourth fetch, hence 104. The next balance still shows 102, member 7's cached reply, which
  // is fresh because the clock has not moved.
  EXPECT_EQ((*forced)["remain_quota"], 104);
  EXPECT_EQ(balance_now(), 102);
  EXPECT_EQ(bridge.bad_signatures(), 0);
}

TEST_F(CurrentToken, FailedFetchLeavesTheCacheAndMergeEvicts) {
  member_in_session(7);
  EXPECT_EQ(balance_now(), 101);
  // Makes the first reply stale, so the next balance has to ask the bridge, which now fails.
  clock.now += 5s;
  bridge.on(kCurrent, HttpResponse::text(503, "busy"));
  auto failed = token_get_balance(session, cache);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(
      failed.error(),
      R"({"code":"BRIDGE_UNAVAILABLE","message":"获取 current-token 失败 (503): busy","retryable":true})");
  auto again = token_get_balance(session, cache);
  EXPECT_FALSE(again.ok()) << "the stale reply is not used; the bridge is asked again";
  // One answered request and two failed ones: a failure is not cached either.
  EXPECT_EQ(bridge.bodies(kCurrent).size(), 3u);
  clock.now -= 4s;  // back within the first reply's window: it is still there, unchanged
  EXPECT_EQ(balance_now(), 101);

  // A merge that fails keeps the entry; one that succeeds drops it.
  SetUp();
  // The usual handler is back at this point, and its count is still 1 because the 503 replies did
  // not go through it.
  bridge.on("/api/merge-token", HttpResponse::text(500, "no"));
  EXPECT_FALSE(token_merge_fragment(session, cache, {1, 2, 7}).ok());
  EXPECT_EQ(balance_now(), 101);
  bridge.on("/api/merge-token", HttpResponse::json(200, R"({"merged":true})"));
  ASSERT_TRUE(token_merge_fragment(session, cache, {1, 2, 7}).ok());
  // The clock stands one second after the first reply, so without the eviction this would still be
  // 101.
  EXPECT_EQ(balance_now(), 102) << "asked again within 3 s of the last reply";
}

// With a user token but no pcid the login is left out altogether rather than sent in part. The
// member id in the body is the argument and not the session's: the second call sends 7 while the
// session holds -7. Negative ids go out unchanged.
TEST_F(CurrentToken, BodyCarriesLoginOnlyWhenSessionHasBoth) {
  member_in_session(-7);
  session.with([](SessionFields& f) { f.user_token = "ut"; });
  ASSERT_TRUE(fetch_current_token(session, -7).ok());
  session.with([](SessionFields& f) { f.pcid = "PC"; });
  ASSERT_TRUE(fetch_current_token(session, 7).ok());
  EXPECT_EQ(bridge.bodies(kCurrent),
            (std::vector<std::string>{R"({"member_id":-7})",
                                      R"({"member_id":7,"pcid":"PC","user_token":"ut"})"}));
  EXPECT_EQ(bridge.bad_signatures(), 0);
}

// Unlike the user-token request, a 401 here is an ordinary retryable BRIDGE_UNAVAILABLE and not
// AUTH_FAILED. The body is appended to the message as it is, so an empty one leaves the text
// ending after the colon.
TEST_F(CurrentToken, FetchErrorTable) {
  struct Case {
    HttpResponse reply;
    std::string error;
  };
  for (
      const Case& c : {
          Case{
              HttpResponse::text(401, "who?"),
              R"({"code":"BRIDGE_UNAVAILABLE","message":"获取 current-token 失败 (401): who?","retryable":true})"},
          Case{
              HttpResponse::text(500, ""),
              R"({"code":"BRIDGE_UNAVAILABLE","message":"获取 current-token 失败 (500): ","retryable":true})"},
          Case{
              HttpResponse::text(200, "<html>"),
              R"({"code":"BRIDGE_UNAVAILABLE","message":"解析 current-token 响应失败: expected value at line 1 column 1","retryable":true})"},
      }) {
    bridge.on(kCurrent, c.reply);
    auto got = fetch_current_token(session, 1);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  bridge.on(kCurrent, HttpResponse::json(200, "null"));
  // A literal null is valid JSON and therefore a successful reply; the balance figures treat it as
  // having no fields.
  auto null_reply = fetch_current_token(session, 1);
  ASSERT_TRUE(null_reply.ok());
  EXPECT_TRUE(null_reply->is_null());
  {
    // The block ends this override before the next one is set.
    fakes::EnvGuard none("AI_TOKEN_BRIDGE_BASE", "");
    auto got = fetch_current_token(session, 1);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(),
              R"({"code":"BRIDGE_UNAVAILABLE","message":"Bridge 服务未配置","retryable":true})");
  }
  fakes::EnvGuard closed("AI_TOKEN_BRIDGE_BASE", "http://127.0.0.1:1");
  auto got = fetch_current_token(session, 1);
  ASSERT_FALSE(got.ok());
  Value e = Value::parse(got.error());
  EXPECT_EQ(e["code"], "NETWORK_ERROR");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("请求 current-token 失败: "));
}

// A figure counts just when it is a JSON integer that fits a signed 64-bit value; otherwise it
// becomes 0, or -1 for a missing expiry.
TEST(TokenBalance, FiguresFollowTheIntegerRule) {
  struct Case {
    std::string reply;
    std::string balance;
  };
  for (
      const Case& c : {
          // In the second reply 12.5 and "3" are not integers and give 0, and 1 is not a boolean
          // and gives false, while fragment_tokens passes through even as an object. In the third,
          // 9223372036854775808 is one above the largest signed 64-bit value, so the balance is 0.
          // usedQuota repeats currentUsedQuota, here 4.
          Case{
              "null",
              R"({"balance":0,"currentExpiredTime":-1,"currentUsedQuota":0,"fragmentQuota":0,"fragmentTokens":[],"isFragmentActive":false,"totalValidTokens":0,"usedQuota":0})"},
          Case{
              R"({"remain_quota":12.5,"current_used_quota":"3","expired_time":-5,"fragment_tokens":{},"is_fragment_active":1})",
              R"({"balance":0,"currentExpiredTime":-5,"currentUsedQuota":0,"fragmentQuota":0,"fragmentTokens":{},"isFragmentActive":false,"totalValidTokens":0,"usedQuota":0})"},
          Case{
              R"({"remain_quota":9223372036854775808,"current_used_quota":4,"total_valid_tokens":2,"fragment_quota":30,"expired_time":1700000000,"is_fragment_active":true,"fragment_tokens":[{"token_id":1}]})",
              R"({"balance":0,"currentExpiredTime":1700000000,"currentUsedQuota":4,"fragmentQuota":30,"fragmentTokens":[{"token_id":1}],"isFragmentActive":true,"totalValidTokens":2,"usedQuota":4})"},
      }) {
    EXPECT_EQ(json::to_text(token_balance(Value::parse(c.reply))), c.balance) << c.reply;
  }
}

TEST_F(CurrentToken, BalanceAdoptsANewKeyOnce) {
  // The session starts without a member, so the balance has to find 7 in this file. The stored key
  // differs from the bridge's, which is what sets off the update.
  home.store({{"newapi_token", "sk-old"}, {"member_id", 7}, {"user_id", 70}});
  // The provider has models but no key or address, and the default belongs to another provider.
  // Adopting the key must fill in the first two and leave the rest alone.
  home.config({{"models", {{"providers", {{"builtin-platform", {{"models", {{{"id", "m"}}}}}}}}}},
               {"agents", {{"defaults", {{"model", {{"primary", "openai/x"}}}}}}}});
  LogCapture logs;
  EXPECT_EQ(balance_now(), 101);
  auto fields = session.snapshot();
  EXPECT_EQ(fields->member_id, 7) << "taken from the store";
  EXPECT_EQ(fields->user_id, 70);
  EXPECT_EQ(home.stored()["newapi_token"], "sk-pack");
  Value provider = home.config()["models"]["providers"]["builtin-platform"];
  EXPECT_EQ(provider["apiKey"], "sk-pack");
  EXPECT_EQ(provider["baseUrl"], gateway.base() + "/v1");
  EXPECT_EQ(provider["models"], (Value{{{"id", "m"}}})) << "the models stay";
  EXPECT_EQ(home.config()["agents"]["defaults"]["model"]["primary"], "openai/x");
  std::string text = logs.text();
  EXPECT_NE(
      text.find(R"([token_get_balance] Bridge 推荐 token 变更, 同步更新 (name=Some("pack")))"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("sk-pack"), std::string::npos) << "the key is never logged";

  // The same key again, or an empty one: nothing is written.
  fs::remove(home.config_file());
  // Makes the cached reply stale, so the bridge is really asked again and the unchanged key is
  // compared anew. With the config file removed beforehand, any write would bring it back.
  clock.now += 3s;
  EXPECT_EQ(balance_now(), 102);
  key = "";
  clock.now += 3s;
  EXPECT_EQ(balance_now(), 103);
  EXPECT_FALSE(fs::exists(home.config_file()));
  EXPECT_EQ(home.stored()["newapi_token"], "sk-pack");
}

// Here an empty key is stored and written to the config, whereas the balance request ignores one.
// The member comes as an argument, so the session needs none.
TEST_F(CurrentToken, RefreshStoresAnyStringKeyAndFailsOnlyOnTheStore) {
  key = "";
  LogCapture logs;
  auto got = token_refresh_current_token(session, 7);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)["token_key"], "") << "the reply comes back unchanged";
  EXPECT_EQ(home.stored()["newapi_token"], "");
  EXPECT_EQ(home.config()["models"]["providers"]["builtin-platform"]["apiKey"], "");
  EXPECT_NE(
      logs.text().find(
          R"([token_refresh_current_token] token key 已刷新: name=Some("pack"), remain_quota=Some(101))"),
      std::string::npos);

  fs::remove(home.token_file());
  // A directory in place of the token file makes the write fail without relying on file
  // permissions.
  fs::create_directories(home.token_file());
  auto failed = token_refresh_current_token(session, 7);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("写入 Token 文件失败: ")) << failed.error();
}

// With no member in the session or the token file, the call fails before any request, and the
// error is not retryable.
TEST_F(CurrentToken, BalanceNeedsAMemberAndASoundSession) {
  auto none = token_get_balance(session, cache);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(
      none.error(),
      R"({"code":"TOKEN_NOT_FOUND","message":"无 member_id，请先完成平台配置","retryable":false})");
  // The exception reaches the caller and also leaves the session's lock poisoned, so later uses
  // report an error instead of working on fields that may be half changed.
  EXPECT_THROW(session.with([](SessionFields&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  auto poisoned = token_get_balance(session, cache);
  ASSERT_FALSE(poisoned.ok());
  // The session still has no member, yet the error is INTERNAL_ERROR and not TOKEN_NOT_FOUND: the
  // lock failure is reported first.
  EXPECT_EQ(Value::parse(poisoned.error())["code"], "INTERNAL_ERROR");
  EXPECT_EQ(Value::parse(poisoned.error())["message"],
            "锁异常: poisoned lock: another task failed inside");
  EXPECT_EQ(fetches, 0);
}

}  // namespace
}  // namespace tw::commands::token
