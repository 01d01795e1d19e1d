/*
 * Runs the platform setup against a fake bridge, a fake gateway and a temporary home, then checks
 * what it returned, stored, wrote and logged. A run asks the bridge for the user's token, fills
 * the session and, when there is a member id, asks for the current token, whose key takes
 * precedence. The chosen key is verified through the gateway's model list before the provider is
 * written to the config file. The token file can change before that check, so a failed run may
 * leave a new key there but no config. The rules for choosing the default model and reading model
 * ids are also tested on their own.
 */
#include "commands/token/auto_configure.h"

#include "commands/token/storage.h"
#include "tests/commands/token/token_test_support.h"

namespace tw::commands::token {
namespace {

namespace fs = std::filesystem;

using fakes::HttpResponse;
using json::Value;
using sdk::testing::LogCapture;
using testing::err_text;
using testing::FakeBridge;
using testing::FakeGateway;
using testing::kCurrent;
using testing::kUserToken;
using testing::TokenHome;

// Holds the key, the user id and the management token together; a reply without the last two still
// configures but logs a warning.
const std::string kFullReply = R"({"token":"sk-api","user_id":42,"management_token":"mt-secret"})";

class AutoConfigure : public ::testing::Test {
 protected:
  // Passing nullopt for the member skips the current-token request, which leaves the token of the
  // bridge's first reply as the key. The last field, the device id, is left unset and goes out as
  // null.
  Result<Value> run(std::optional<std::int64_t> member = 7) {
    return run_platform_auto_configure(session, cache,
                                       {"ut-login", "PCID-1", member, std::nullopt});
  }
  // A snapshot that cannot be taken counts as not empty, so an unreadable session cannot pass for
  // a cleared one.
  bool session_empty() {
    auto f = session.snapshot();
    return f && !f->user_id && !f->member_id && !f->management_token && !f->user_token && !f->pcid;
  }
  Value provider() { return home.config()["models"]["providers"]["builtin-platform"]; }

  // Members are built in the order they are declared, so both fakes must stand before home, which
  // takes them in its constructor.
  FakeBridge bridge;
  FakeGateway gateway;
  TokenHome home{bridge, gateway};
  TokenSession session;
  CurrentTokenCache cache;
};

// login_required comes back as bare text whatever the status, even for a 200 that also carries a
// token. Otherwise 401 and 403 become AUTH_FAILED, which is not retryable, and the remaining
// failures become BRIDGE_UNAVAILABLE, which is. A string message in the reply is used as it is; a
// missing one, or one of another type such as 5, gives way to a text with the status.
TEST_F(AutoConfigure, BridgeAnswersMapToTheirErrors) {
  const auto auth = [](const std::string& m) { return err_text("AUTH_FAILED", m, false); };
  const auto unavailable = [](const std::string& m) {
    return err_text("BRIDGE_UNAVAILABLE", m, true);
  };
  struct Case {
    HttpResponse reply;
    std::string error;
  };
  for (const Case& c : {
           Case{HttpResponse::json(200, R"({"error":"login_required","token":"sk"})"),
                "login_required"},
           Case{HttpResponse::json(403, R"({"error":"login_required","message":"m"})"),
                "login_required"},
           Case{HttpResponse::json(401, R"({"message":"账号已过期"})"), auth("账号已过期")},
           Case{HttpResponse::json(500, R"({"message":"维护中"})"), unavailable("维护中")},
           Case{HttpResponse::text(401, "<html>denied</html>", "text/html"),
                auth("认证失败 (401)")},
           Case{HttpResponse::json(403, R"({"message":5})"), auth("认证失败 (403)")},
           Case{HttpResponse::text(502, "<html>bad</html>", "text/html"),
                unavailable("获取 Token 失败 (502): <html>bad</html>")},
           Case{HttpResponse::text(200, "not json"),
                unavailable("解析 Bridge 响应失败: expected ident at line 1 column 2")},
           Case{HttpResponse::json(200, R"({"user_id":1})"),
                unavailable("Bridge 响应中未找到 token")},
           Case{HttpResponse::json(200, R"({"token":5})"),
                unavailable("Bridge 响应中未找到 token")},
       }) {
    // Seeds the session so that the emptiness check below proves a failed run cleared it; without
    // the seed an untouched session would pass too.
    session.with([](SessionFields& f) { f.user_token = "earlier"; });
    bridge.on(kUserToken, c.reply);
    auto got = run();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
    EXPECT_TRUE(session_empty()) << c.error;
  }
  // The cases share one home and one pair of fakes, so checking once after the loop covers them
  // all: no failure reached the disk, the gateway or the current-token request.
  EXPECT_FALSE(fs::exists(home.token_file()));
  EXPECT_FALSE(fs::exists(home.config_file()));
  EXPECT_EQ(gateway.request_count(), 0u);
  EXPECT_TRUE(bridge.bodies(kCurrent).empty());
  EXPECT_EQ(bridge.bad_signatures(), 0);

  // Overrides the bridge address until the test ends, so it has to come after the cases that need
  // the fake bridge.
  fakes::EnvGuard closed("AI_TOKEN_BRIDGE_BASE", "http://127.0.0.1:1");
  auto got = run();
  ASSERT_FALSE(got.ok());
  Value e = Value::parse(got.error());
  EXPECT_EQ(e["code"], "NETWORK_ERROR");
  EXPECT_EQ(e["retryable"], true);
  // Compared by its start because the rest of the message is the cause of the network failure,
  // which can vary between systems.
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("请求 Bridge 失败: ")) << e;
}

TEST_F(AutoConfigure, PackKeyIsVerifiedStoredAndWrittenWithEveryModel) {
  // Seeds two things the run must change: a default of gpt-4o, which gives way to "a", the first
  // listed model, and an allow list from which the platform's own entry is removed while feishu
  // stays.
  home.config({{"agents", {{"defaults", {{"model", {{"primary", "builtin-platform/gpt-4o"}}}}}}},
               {"plugins", {{"allow", {"builtin-platform", "feishu"}}}}});
  bridge.on(kUserToken, HttpResponse::json(200, kFullReply));
  bridge.on(kCurrent, HttpResponse::json(
                          200, R"({"token_key":"sk-pack","token_name":"月卡","remain_quota":5})"));
  // Accepts the pack key alone, so verifying with sk-api from the first reply would not succeed.
  gateway.accept("sk-pack", {"a", "gpt-4o", "b"});
  LogCapture logs;
  auto got = run();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(json::to_text(*got),
            R"({"default_model":"a","model_count":3,"models":["a","gpt-4o","b"],"success":true})");

  // An unset device id is sent as an explicit null here, while the current-token body below has no
  // such field.
  EXPECT_EQ(bridge.bodies(kUserToken),
            (std::vector<std::string>{
                R"({"device_id":null,"member_id":7,"pcid":"PCID-1","user_token":"ut-login"})"}));
  EXPECT_EQ(
      bridge.bodies(kCurrent),
      (std::vector<std::string>{R"({"member_id":7,"pcid":"PCID-1","user_token":"ut-login"})"}))
      << "the session was filled before the current token was asked for";
  EXPECT_EQ(bridge.bad_signatures(), 0);
  EXPECT_EQ(home.stored(), (Value{{"newapi_token", "sk-pack"}, {"member_id", 7}, {"user_id", 42}}));
  auto f = session.snapshot();
  EXPECT_EQ(f->user_id, 42);
  EXPECT_EQ(f->member_id, 7);
  EXPECT_EQ(f->management_token, "mt-secret");
  EXPECT_EQ(f->user_token, "ut-login");
  EXPECT_EQ(f->pcid, "PCID-1");

  Value p = provider();
  EXPECT_EQ(p["apiKey"], "sk-pack");
  EXPECT_EQ(p["baseUrl"], gateway.base() + "/v1");
  EXPECT_EQ(p["models"], builtin_platform_model_entries({"a", "gpt-4o", "b"}));
  EXPECT_EQ(p["models"][2]["contextWindow"], 128000);
  EXPECT_EQ(p["models"][2]["maxTokens"], 16384);
  EXPECT_EQ(home.config()["agents"]["defaults"]["model"]["primary"], "builtin-platform/a");
  EXPECT_EQ(home.config()["plugins"]["allow"], (Value{"feishu"}));

  std::string text = logs.text();
  for (const char* line : {
           "[platform_auto_configure] Bridge 返回: user_id=Some(42), has_mgmt_token=true, "
           "member_id=Some(7)",
           R"([platform_auto_configure] 获取 pack token key: name=Some("月卡"))",
           "[platform_auto_configure] 配置完成: 3 个模型, 默认模型=a",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // These five values all passed through the run. The log may say that a management token exists,
  // as has_mgmt_token=true does, but not show it.
  for (const char* secret : {"sk-pack", "sk-api", "mt-secret", "ut-login", "PCID-1"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " reached the log";
}

// A token_key in the current-token reply wins even when it is empty; a failed request or a reply
// without the field falls back to the api token. The stored key shows how far a run got:
// sk-earlier means no new key was saved, and sk-api beside an error means the first reply's token
// was saved before the run failed.
TEST_F(AutoConfigure, KeyChoiceAndVerification) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> member;
    std::string user_reply;
    std::optional<HttpResponse> current;  // nullopt: the bridge has no route (404)
    std::string error;                    // empty: success
    std::string stored_key;               // token_service.json's key afterwards
    // Zero means the run stopped for lack of a key before asking the gateway; one is the single
    // verification request.
    std::size_t gateway_requests;
  };
  const HttpResponse no_key = HttpResponse::json(200, R"({"remain_quota":1})");
  for (const Case& c : {
           Case{"no member: the api token", std::nullopt, kFullReply, std::nullopt, "", "sk-api",
                1},
           Case{"current token fails: the api token", 7, kFullReply,
                HttpResponse::text(503, "busy"), "", "sk-api", 1},
           Case{"current token without a key: the api token", 7, kFullReply, no_key, "", "sk-api",
                1},
           Case{"an empty pack key wins and is no key", 7, kFullReply,
                HttpResponse::json(200, R"({"token_key":""})"),
                err_text("TOKEN_NOT_FOUND", "NO_VALID_TOKEN", false), "sk-api", 0},
           Case{"empty api token and no pack key", 7, R"({"token":""})", no_key,
                err_text("TOKEN_NOT_FOUND", "NO_VALID_TOKEN", false), "sk-earlier", 0},
           Case{"pack key refused by the gateway", 7, kFullReply,
                HttpResponse::json(200, R"({"token_key":"sk-refused"})"),
                err_text("BRIDGE_UNAVAILABLE", "TOKEN_VERIFY_FAILED", true), "sk-api", 1},
       }) {
    SCOPED_TRACE(c.name);
    // Fresh fakes, home, session and cache for each case keep the request counts at zero and
    // earlier files out of the way.
    FakeBridge b;
    FakeGateway g;
    g.accept("sk-api", {"m1"});
    TokenHome h(b, g);
    // An earlier key and member id make it visible what a run leaves alone.
    h.store({{"newapi_token", "sk-earlier"}, {"member_id", 3}});
    b.on(kUserToken, HttpResponse::json(200, c.user_reply));
    if (c.current) b.on(kCurrent, *c.current);
    TokenSession s;
    CurrentTokenCache cc;
    auto got = run_platform_auto_configure(s, cc, {"ut", "pc", c.member, 99});
    EXPECT_EQ(got.ok() ? std::string() : got.error(), c.error);
    EXPECT_EQ(h.stored()["newapi_token"], c.stored_key);
    // The member id is saved independently of the key: with an empty api token the key stays
    // sk-earlier, yet the id still changes from 3 to 7.
    EXPECT_EQ(h.stored()["member_id"], c.member.value_or(3)) << "kept without a member id";
    EXPECT_EQ(g.request_count(), c.gateway_requests);
    EXPECT_EQ(b.bodies(kCurrent).size(), c.member ? 1u : 0u);
    EXPECT_EQ(fs::exists(h.config_file()), c.error.empty()) << "written only when verified";
    if (got.ok()) {
      EXPECT_EQ(json::to_text((*got)["models"]), R"(["m1"])");
    }
  }
}

TEST_F(AutoConfigure, ModelListThatIsNotJsonStillConfiguresWithTheFallbackModel) {
  const std::string other = R"({"agents":{"defaults":{"model":{"primary":"openai/gpt-4.1"}}}})";
  home.config(Value::parse(other));
  bridge.on(kUserToken, HttpResponse::json(200, R"({"token":"sk-api"})"));
  // The 200 status is enough to accept the key. The unreadable list counts as empty, so the answer
  // reports no models while the config gets the single fallback entry gpt-4o.
  gateway.accept("sk-api", HttpResponse::text(200, "<html>models</html>"));
  LogCapture logs;
  auto got = run(std::nullopt);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(json::to_text(*got),
            R"({"default_model":"gpt-4o","model_count":0,"models":[],"success":true})");
  EXPECT_EQ(provider()["models"], builtin_platform_model_entries({"gpt-4o"}));
  EXPECT_EQ(home.config()["agents"]["defaults"]["model"]["primary"], "openai/gpt-4.1")
      << "another provider's default is kept";
  EXPECT_NE(logs.text().find("[platform_auto_configure] Bridge 未返回完整凭据 (user_id=None, "
                             "mgmt_token=false), 余额查询将不可用"),
            std::string::npos)
      << logs.text();
}

// The current model stays if it is listed, with case respected, so "B" does not match "b". gpt-4o
// is the exception: it yields to the first listed model, as in {"a", "gpt-4o"} giving "a". An
// empty list gives gpt-4o even when the current model is "b".
TEST(AutoConfigureRules, DefaultModel) {
  using V = std::vector<std::string>;
  struct Case {
    std::optional<std::string> current;
    V models;
    std::string want;
  };
  for (const Case& c : {
           Case{"gpt-4o", {"a", "gpt-4o"}, "a"},
           Case{"gpt-4o", {"gpt-4o"}, "gpt-4o"},
           Case{"x", {"a", "b"}, "a"},
           Case{"b", {"a", "b"}, "b"},
           Case{"B", {"a", "b"}, "a"},
           Case{"b", {}, "gpt-4o"},
           Case{std::nullopt, {}, "gpt-4o"},
           Case{std::nullopt, {"z", "z"}, "z"},
       })
    EXPECT_EQ(choose_default_model(c.current, c.models), c.want)
        << c.current.value_or("(none)") << " of " << c.models.size();

  // Out of six entries just the objects with a string id count: 5, the entry without an id and the
  // bare "b" are skipped. Order and duplicates are kept, hence a, a, c.
  EXPECT_EQ(gateway_model_ids(Value::parse(
                R"({"data":[{"id":"a"},{"id":5},{"name":"x"},"b",{"id":"a"},{"id":"c"}]})")),
            (V{"a", "a", "c"}));
  // Anything but an array under "data" gives no ids, and so does a bare array at the top level.
  EXPECT_TRUE(gateway_model_ids(Value::parse(R"({"data":{"id":"a"}})")).empty());
  EXPECT_TRUE(gateway_model_ids(Value::parse(R"([{"id":"a"}])")).empty());
}

TEST_F(AutoConfigure, CurrentBuiltinModelStaysTheDefaultWhenListed) {
  // The provider prefix is dropped before the lookup, so "builtin-platform/b" is found as "b" in
  // the gateway's list, and the default stays instead of moving to "a".
  home.config({{"agents", {{"defaults", {{"model", {{"primary", "builtin-platform/b"}}}}}}}});
  bridge.on(kUserToken, HttpResponse::json(200, kFullReply));
  gateway.accept("sk-api", {"a", "b"});
  auto got = run(std::nullopt);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ((*got)["default_model"], "b");
  EXPECT_EQ(home.config()["agents"]["defaults"]["model"]["primary"], "builtin-platform/b");
  EXPECT_EQ(provider()["models"].size(), 2u);
}

}  // namespace
}  // namespace tw::commands::token
