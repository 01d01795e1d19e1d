/*
 * Drives the purchase-history and reconcile commands against a loopback HTTP fake and checks the
 * exact bodies sent, the replies handed back and the error texts. The commands take no address:
 * TokenHome puts the fake's base and the sign key into the environment, and the calls find them
 * there. Login data reaches a history request through the session, while the reconcile call takes
 * no session. A test registers a reply, makes the call, then reads the recorded bodies from the
 * fake in the order they were sent.
 */
#include "commands/token/purchases.h"

#include "tests/commands/token/token_test_support.h"

namespace tw::commands::token {
namespace {

using fakes::HttpResponse;
using json::Value;
using sdk::testing::LogCapture;
using testing::FakeBridge;
using testing::FakeGateway;
using testing::TokenHome;

constexpr const char* kHistory = "/api/purchase-history";
constexpr const char* kReconcile = "/api/reconcile/verify-order";

class Purchases : public ::testing::Test {
 protected:
  FakeBridge bridge;
  FakeGateway gateway;
  // Must follow both fakes: its constructor reads their base URLs. Being last of the three, it is
  // also destroyed before the servers it points at.
  TokenHome home{bridge, gateway};
  TokenSession session;
};

TEST_F(Purchases, HistoryBodyCarriesTheLoginOnlyAfterASetUp) {
  const std::string records =
      R"({"records":[{"token_id":1,"name":"pack","remain_quota":10,"status":"active"}]})";
  struct Case {
    std::optional<std::int64_t> member;
    std::optional<std::string> device;
    std::string reply;
  };
  for (const Case& c :
       {Case{std::nullopt, std::nullopt, "{}"}, Case{12, std::nullopt, R"({"total":0})"},
        Case{-5, "dev-01 \"a\"", records}}) {
    bridge.on(kHistory, HttpResponse::json(200, c.reply));
    auto got = token_get_purchase_history(session, c.member, c.device);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, Value::parse(c.reply)) << "handed back unchanged";
  }
  // Set only after the loop, so the three bodies above it go out without login data.
  session.with([](SessionFields& f) {
    f.user_token = "ut";
    f.pcid = "PC";
  });
  // No new reply is registered: the one from the last row still answers.
  ASSERT_TRUE(token_get_purchase_history(session, 12, std::nullopt).ok());
  // One body per call, in call order. An absent device or member is sent as null, but an absent
  // login leaves its two keys out altogether.
  EXPECT_EQ(bridge.bodies(kHistory),
            (std::vector<std::string>{
                R"({"device_id":null,"member_id":null})", R"({"device_id":null,"member_id":12})",
                R"({"device_id":"dev-01 \"a\"","member_id":-5})",
                R"({"device_id":null,"member_id":12,"pcid":"PC","user_token":"ut"})"}));
  EXPECT_EQ(bridge.bad_signatures(), 0);
}

TEST_F(Purchases, FailuresArePlainTexts) {
  struct Case {
    const char* path;
    HttpResponse reply;
    std::string error;
  };
  for (const Case& c : {
           // The status form is prefix, code, then the body as received, so an empty body leaves a
           // trailing colon and space. In the last row the text {"a": is five characters long,
           // hence column 5.
           Case{kHistory, HttpResponse::text(500, ""), "获取购买记录失败 (500): "},
           Case{kHistory, HttpResponse::text(403, "denied"), "获取购买记录失败 (403): denied"},
           Case{kHistory, HttpResponse::text(200, "x"),
                "解析购买记录响应失败: expected value at line 1 column 1"},
           Case{kReconcile, HttpResponse::text(404, "no such order"),
                "对账失败 (404): no such order"},
           Case{kReconcile, HttpResponse::text(200, "{\"a\":"),
                "解析对账响应失败: EOF while parsing a value at line 1 column 5"},
       }) {
    bridge.on(c.path, c.reply);
    // Compares pointers, not text, so each row has to use one of the two constants above.
    auto got = c.path == kHistory ? token_get_purchase_history(session, 1, std::nullopt)
                                  : token_reconcile_verify_order(1, "O-1");
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
  {
    // Connection failures carry no status code. Only the prefix is checked, since the rest is
    // transport text.
    fakes::EnvGuard closed("AI_TOKEN_BRIDGE_BASE", "http://127.0.0.1:1");
    auto history = token_get_purchase_history(session, 1, std::nullopt);
    ASSERT_FALSE(history.ok());
    EXPECT_TRUE(history.error().starts_with("获取购买记录失败: ")) << history.error();
    auto reconcile = token_reconcile_verify_order(1, "O-1");
    ASSERT_FALSE(reconcile.ok());
    EXPECT_TRUE(reconcile.error().starts_with("对账请求失败: ")) << reconcile.error();
  }
  // Counted after the calls that did reach the fake, so an equal count at the end shows that the
  // last two sent it nothing.
  const std::size_t asked = bridge.requests().size();
  fakes::EnvGuard none("AI_TOKEN_BRIDGE_BASE", "");
  for (auto got : {token_get_purchase_history(session, 1, std::nullopt),
                   token_reconcile_verify_order(1, "O-1")}) {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Bridge 服务未配置");
  }
  EXPECT_EQ(bridge.requests().size(), asked);
}

TEST_F(Purchases, ReconcileLogsTheStatusAndHandsTheReplyBack) {
  LogCapture logs;
  ASSERT_TRUE(logs.ok());
  struct Case {
    std::string reply;
    std::string status;  // as logged
  };
  for (const Case& c : {
           // A string status is logged quoted and escaped inside Some(...). A number, a missing
           // key or a reply that is an array logs None, and the call still succeeds.
           Case{R"({"status":"credited","quota":500000})", R"(Some("credited"))"},
           Case{R"({"status":"a\"b\\c\nd"})", R"(Some("a\"b\\c\nd"))"},
           Case{R"({"status":1})", "None"},
           Case{R"({"quota":1})", "None"},
           Case{R"(["credited"])", "None"},
       }) {
    bridge.on(kReconcile, HttpResponse::json(200, c.reply));
    auto got = token_reconcile_verify_order(77, "ORD-9");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, Value::parse(c.reply));
    // The newline ends the searched text, so nothing may follow the status on its line.
    EXPECT_NE(logs.text().find("[token_reconcile_verify_order] 对账结果: member_id=77, "
                               "order=ORD-9, status=" +
                               c.status + "\n"),
              std::string::npos)
        << c.reply;
  }
  EXPECT_EQ(bridge.bodies(kReconcile).front(), R"({"member_id":77,"order_number":"ORD-9"})");
  EXPECT_EQ(bridge.bad_signatures(), 0);
}

}  // namespace
}  // namespace tw::commands::token
