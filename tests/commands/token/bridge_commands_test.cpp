/*
 * Runs the user-token fetch, the health probe and the fragment merge against a scripted bridge and
 * compares their results with exact texts. A test sets the reply for a route, calls the operation,
 * then reads back the bodies the bridge recorded, the stored record and the session fields. The
 * session and the stored record live as long as one test, so what one call leaves there is input
 * to the next call of that test. An EnvGuard redirects or empties the bridge base or the signing
 * key for the calls made while it is in scope.
 */
#include "commands/token/fragment_merge.h"
#include "commands/token/health.h"
#include "commands/token/storage.h"
#include "commands/token/user_token.h"
#include "tests/commands/token/token_test_support.h"

namespace tw::commands::token {
namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;
using fakes::HttpResponse;
using json::Value;
using testing::FakeBridge;
using testing::FakeGateway;
using testing::kUserToken;
using testing::TokenHome;

constexpr const char* kMerge = "/api/merge-token";

class BridgeCommands : public ::testing::Test {
 protected:
  FakeBridge bridge;
  FakeGateway gateway;
  // Built from both fakes, so it has to be declared after them; being destroyed in reverse order,
  // it also goes before the servers it was given.
  TokenHome home{bridge, gateway};
  TokenSession session;
  CurrentTokenCache cache;
};

TEST_F(BridgeCommands, UserTokenStoresTheKeyAndTheIdsThatCount) {
  // The record starts with ids that none of the replies carry, so an id that was kept can be told
  // from one that was overwritten.
  home.store({{"newapi_token", "old"}, {"member_id", 1}, {"user_id", 2}});
  struct Case {
    UserTokenRequest request;
    std::string reply;
    std::string body;  // as sent
    Value stored;      // token_service.json afterwards
    std::optional<std::int64_t> session_user, session_member;
  };
  // The rounds share one session and one record, so their order matters. The third reply has no
  // token at all: its user_id 99 and the request's member id 9 leave no trace, and the expected 5
  // and -12 are what the second round stored.
  for (const Case& c : {
           // 12.0 is not an integer to the reader, so user_id stays 2 in the record and unset in
           // the session, while the key beside it is stored. The request names no member, so
           // member_id stays 1 as well.
           Case{{"ut", "PC", std::nullopt, std::nullopt},
                R"({"token":"sk-a","user_id":12.0,"management_token":"mt"})",
                R"({"device_id":null,"member_id":null,"pcid":"PC","user_token":"ut"})",
                {{"newapi_token", "sk-a"}, {"member_id", 1}, {"user_id", 2}},
                std::nullopt,
                std::nullopt},
           Case{{"ut", "PC", 5, -6},
                R"({"token":"","user_id":-12,"extra":[1]})",
                R"({"device_id":-6,"member_id":5,"pcid":"PC","user_token":"ut"})",
                {{"newapi_token", ""}, {"member_id", 5}, {"user_id", -12}},
                -12,
                5},
           Case{{"ut2", "PC", 9, std::nullopt},
                R"({"error":"no token here","user_id":99})",
                R"({"device_id":null,"member_id":9,"pcid":"PC","user_token":"ut2"})",
                {{"newapi_token", ""}, {"member_id", 5}, {"user_id", -12}},
                -12,
                5},
       }) {
    bridge.on(kUserToken, HttpResponse::json(200, c.reply));
    auto got = token_fetch_user_token(session, c.request);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, Value::parse(c.reply)) << "handed back unchanged";
    // Ids missing from the request are sent as null, not left out. Bodies pile up over the rounds,
    // hence the last one.
    EXPECT_EQ(bridge.bodies(kUserToken).back(), c.body);
    EXPECT_EQ(home.stored(), c.stored) << c.reply;
    auto fields = session.snapshot();
    EXPECT_EQ(fields->user_id, c.session_user) << c.reply;
    EXPECT_EQ(fields->member_id, c.session_member) << c.reply;
    EXPECT_FALSE(fields->user_token || fields->pcid) << "only the set-up stores the login";
  }
  // Came with the first reply; the two later replies have no management token and must not wipe
  // it.
  EXPECT_EQ(session.snapshot()->management_token, "mt");
  EXPECT_FALSE(stored_newapi_token().ok()) << "an empty key counts as none";
  EXPECT_EQ(bridge.bad_signatures(), 0);
}

TEST_F(BridgeCommands, UserTokenErrorsArePlainTexts) {
  struct Case {
    HttpResponse reply;
    std::string error;
  };
  // A refusal quotes the status and the body as received, so an empty body leaves the text ending
  // in a colon and a space. A 200 whose body does not parse gets another prefix and the parser's
  // own message.
  for (const Case& c : {
           Case{HttpResponse::text(401, "expired"), "获取 Token 失败 (401): expired"},
           Case{HttpResponse::text(500, ""), "获取 Token 失败 (500): "},
           Case{HttpResponse::text(200, "{"),
                "解析响应失败: EOF while parsing an object at line 1 column 1"},
       }) {
    bridge.on(kUserToken, c.reply);
    auto got = token_fetch_user_token(session, {"ut", "PC", 1, 2});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  // This test stores no record beforehand, so the file could exist only if a failed fetch had
  // written it.
  EXPECT_FALSE(fs::exists(home.token_file())) << "nothing is stored on an error";
  // Nothing is expected to listen on port 1, so the connection fails before any reply. The rest of
  // the message comes from the transport, which is why just the prefix is compared.
  fakes::EnvGuard closed("AI_TOKEN_BRIDGE_BASE", "http://127.0.0.1:1");
  auto got = token_fetch_user_token(session, {"ut", "PC", 1, 2});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("请求失败: ")) << got.error();
}

TEST_F(BridgeCommands, AReplyThatNeverEndsStopsAtItsLimit) {
  // The status is 200, yet the call must fail: without a cap on the body it would read for ever
  // and use up memory.
  bridge.on(kUserToken, HttpResponse::never_ending(200));
  auto got = token_fetch_user_token(session, {"ut", "PC", 1, 2});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "请求失败: response body is larger than 8 MiB");
  EXPECT_FALSE(fs::exists(home.token_file()));
}

TEST_F(BridgeCommands, HealthAnswersTrueOnlyFor2xx) {
  EXPECT_TRUE(token_check_bridge_health());
  for (auto [status, healthy] : {std::pair{204, true}, {404, false}, {503, false}}) {
    bridge.on_health(status);
    EXPECT_EQ(token_check_bridge_health(), healthy) << status;
  }
  // Taken before the base is emptied. An unchanged count shows that the false below comes from the
  // empty base and not from a refused probe.
  const std::size_t asked = bridge.requests().size();
  fakes::EnvGuard none("AI_TOKEN_BRIDGE_BASE", "");
  EXPECT_FALSE(token_check_bridge_health());
  EXPECT_EQ(bridge.requests().size(), asked) << "no request without a base";
  for (const auto& r : bridge.requests())
    EXPECT_FALSE(r.header("X-Bridge-Signature")) << "the probe is not signed";
}

TEST_F(BridgeCommands, HealthGivesUpOnASilentBridgeInAboutThreeSeconds) {
  fakes::HttpServer silent;
  silent.route("GET", "/health", [](const fakes::HttpRequest&) {
    HttpResponse r = HttpResponse::text(200, "late");
    // Far longer than the upper bound checked below, so the late 200 cannot be what ends the
    // probe.
    r.delay = 30s;
    return r;
  });
  fakes::EnvGuard base("AI_TOKEN_BRIDGE_BASE", silent.url(""));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(token_check_bridge_health());
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound proves that the probe really waited for its limit instead of failing at once,
  // as it would on a refused connection. The upper bound leaves room for a slow machine.
  EXPECT_GE(took, 2500ms);
  EXPECT_LT(took, 6s);
}

TEST_F(BridgeCommands, HealthDecidesOnTheStatusWithoutWaitingForTheBody) {
  fakes::HttpServer slow;
  for (auto [status, healthy] : {std::pair{200, true}, {503, false}}) {
    // The server outlives the loop round, so the handler needs its own copy of the status.
    slow.route("GET", "/health", [status](const fakes::HttpRequest&) {
      HttpResponse r = HttpResponse::text(status, "body that never comes");
      r.stall_after = 0;  // the head goes out, the body never does
      return r;
    });
    fakes::EnvGuard base("AI_TOKEN_BRIDGE_BASE", slow.url(""));
    // The 200 round is the telling one: a probe that waited for the body would run into its time
    // limit and answer false.
    EXPECT_EQ(token_check_bridge_health(), healthy) << status;
  }
}

TEST_F(BridgeCommands, MergeCarriesTheLoginOnlyAfterASetUp) {
  bridge.on(kMerge, HttpResponse::json(200, R"({"ok":true,"merged":[1,2]})"));
  auto got = token_merge_fragment(session, cache, {11, 12, 7});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, Value::parse(R"({"ok":true,"merged":[1,2]})"));
  // Writes the two login fields directly, so that the second merge differs from the first in
  // nothing but the session.
  session.with([](SessionFields& f) {
    f.user_token = "ut";
    f.pcid = "PC";
  });
  ASSERT_TRUE(token_merge_fragment(session, cache, {11, 12, 7}).ok());
  // Without a login the two keys are absent altogether, unlike the user-token request, where a
  // missing id is sent as null. The three request numbers 11, 12 and 7 are source, target and
  // member.
  EXPECT_EQ(
      bridge.bodies(kMerge),
      (std::vector<std::string>{
          R"({"member_id":7,"source_token_id":11,"target_token_id":12})",
          R"({"member_id":7,"pcid":"PC","source_token_id":11,"target_token_id":12,"user_token":"ut"})"}));
  EXPECT_EQ(bridge.bad_signatures(), 0);

  struct Case {
    HttpResponse reply;
    std::string error;
  };
  for (const Case& c : {
           Case{HttpResponse::text(409, "same token"), "合并 token 失败 (409): same token"},
           Case{HttpResponse::text(200, "ok"),
                "解析合并响应失败: expected value at line 1 column 1"},
       }) {
    bridge.on(kMerge, c.reply);
    auto failed = token_merge_fragment(session, cache, {1, 2, 3});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), c.error);
  }
  // An empty base has a fixed text of its own, without a status or a transport message.
  fakes::EnvGuard none("AI_TOKEN_BRIDGE_BASE", "");
  auto unconfigured = token_merge_fragment(session, cache, {1, 2, 3});
  ASSERT_FALSE(unconfigured.ok());
  EXPECT_EQ(unconfigured.error(), "Bridge 服务未配置");
}

TEST_F(BridgeCommands, AnEmptyKeySendsRequestsUnsigned) {
  // The request still goes out when there is no key. Signature and timestamp are left off
  // together, although the signing function itself still returns a timestamp for an empty key.
  fakes::EnvGuard empty("AI_TOKEN_BRIDGE_SIGN_KEY", "");
  bridge.on(kMerge, HttpResponse::json(200, "{}"));
  (void)token_merge_fragment(session, cache, {1, 2, 3});
  auto requests = bridge.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("X-Bridge-Signature"));
  EXPECT_FALSE(requests[0].header("X-Bridge-Timestamp"));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

}  // namespace
}  // namespace tw::commands::token
