/*
 * Checks the command table from the caller's side: which names are registered, in which mode they
 * run, and how arguments and results pass as JSON. The fixture fills the table before each test,
 * and call() dispatches one command and returns the recorded answer, an ok flag with a JSON text.
 * The long test is one sequence over a shared store, so its rows build on each other and cannot be
 * reordered freely.
 */
#include "commands/token/commands.h"

#include "tests/commands/token/token_test_support.h"
#include "tests/fakes/recording.h"

namespace tw::commands::token {
namespace {

using cmd::Mode;
using fakes::HttpResponse;
using json::Value;
using testing::FakeBridge;
using testing::FakeGateway;
using testing::TokenHome;

class TokenCommands : public ::testing::Test {
 protected:
  void SetUp() override { register_commands(table); }
  fakes::RecordingResponder::Answer call(const std::string& name, Value args) {
    auto [inv, responder] = fakes::make_call(name, std::move(args));
    EXPECT_TRUE(table.dispatch(std::move(inv), cmd::Context{&app, nullptr, nullptr})) << name;
    // If the responder holds no answer, the call counts as failed with a text of its own, so a
    // silent command shows up as a mismatch in the test instead of an access to an empty optional.
    return responder->answer().value_or(fakes::RecordingResponder::Answer{false, "no answer"});
  }

  FakeBridge bridge;
  FakeGateway gateway;
  TokenHome home{bridge, gateway};
  fakes::RecordingApp app;
  cmd::CommandTable table;
};

TEST_F(TokenCommands, EveryCommandIsThereInItsMode) {
  for (const char* name : {"token_has_stored_token", "token_save_token", "token_clear_token"})
    EXPECT_EQ(table.mode_of(name), Mode::Sync) << name;
  for (const char* name :
       {"token_fetch_user_token", "token_check_bridge_health", "token_merge_fragment",
        "token_get_balance", "token_refresh_current_token", "platform_auto_configure",
        "token_get_models", "token_get_usage", "token_chat", "token_get_purchase_history",
        "token_reconcile_verify_order"})
    EXPECT_EQ(table.mode_of(name), Mode::Async) << name;
  // Three sync and eleven async names make 14. The lists above cannot notice an additional
  // command, but this count does; a new command needs an entry in its list and a higher number
  // here.
  EXPECT_EQ(table.size(), 14u);
}

// The arguments reach the operations under their names, and service errors
// travel as the call's error string.
TEST_F(TokenCommands, CallsReachTheirOperations) {
  bridge.on("/api/user-token", HttpResponse::json(200, R"({"token":"sk-1","user_id":3})"));
  bridge.on("/api/purchase-history", HttpResponse::json(200, R"({"records":[]})"));
  bridge.on("/api/reconcile/verify-order", HttpResponse::json(200, R"({"status":"ok"})"));
  // The gateway knows the key that the bridge hands out during the set-up, not the sk-0 saved by
  // hand earlier. The model list further down therefore depends on the set-up having replaced the
  // key.
  gateway.accept("sk-1", {"m"});
  gateway.route("POST", "/v1/chat/completions", HttpResponse::text(200, "data: hi\n\n"));
  struct Case {
    std::string name;
    Value args;
    bool ok;
    std::string answer;
  };
  // An empty answer means that just the ok flag is compared. Several rows come in pairs that
  // differ in one argument: an order check passes with memberId 1 and fails with 1.5, a purchase
  // history passes with a text deviceId and fails with the number 5, and a chat passes with a null
  // body but fails when the body is missing altogether.
  for (const Case& c : {
           // The stored key moves through the rows: none at first, then sk-0 from the save, sk-1
           // from the set-up, and none again after the clearing. The balance row has to stand
           // before the set-up, while a key but no member id is stored.
           Case{"token_has_stored_token", Value::object(), true, "false"},
           Case{"token_save_token", {{"token", "sk-0"}, {"userId", nullptr}}, true, "null"},
           Case{"token_has_stored_token", Value::object(), true, "true"},
           Case{"token_get_balance", Value::object(), false,
                json::to_text(Value(testing::err_text("TOKEN_NOT_FOUND",
                                                      "无 member_id，请先完成平台配置", false)))},
           Case{"platform_auto_configure",
                {{"userToken", "ut"}, {"pcid", "pc"}, {"memberId", nullptr}},
                true,
                R"({"default_model":"m","model_count":1,"models":["m"],"success":true})"},
           Case{"token_refresh_current_token", {{"memberId", 5.0}}, false, ""},
           Case{"token_merge_fragment", {{"sourceTokenId", 1}, {"targetTokenId", 2}}, false, ""},
           Case{"token_get_models", Value::object(), true,
                R"({"data":[{"id":"m","object":"model"}]})"},
           Case{"token_get_usage", {{"page", 3000000000LL}}, false, ""},
           Case{"token_get_usage", {{"model", "m"}}, false, ""},
           Case{"token_chat", {{"body", nullptr}, {"requestId", "c1"}}, true, "null"},
           Case{"token_chat", {{"requestId", "c1"}}, false, ""},
           Case{"token_get_purchase_history", {{"deviceId", "d-1"}}, true, R"({"records":[]})"},
           Case{"token_get_purchase_history", {{"deviceId", 5}}, false, ""},
           Case{"token_reconcile_verify_order",
                {{"memberId", 1}, {"orderNumber", "o"}},
                true,
                R"({"status":"ok"})"},
           Case{"token_reconcile_verify_order",
                {{"memberId", 1.5}, {"orderNumber", "o"}},
                false,
                ""},
           Case{"token_reconcile_verify_order", {{"memberId", 1}}, false, ""},
           Case{"token_clear_token", Value::object(), true, "null"},
           Case{"token_has_stored_token", Value::object(), true, "false"},
           Case{"token_check_bridge_health", Value::object(), true, "true"},
       }) {
    // The arguments are copied into the call because the rows are const and call() moves its own
    // copy on into the invocation.
    auto got = call(c.name, c.args);
    EXPECT_EQ(got.ok, c.ok) << c.name << " " << got.json;
    if (!c.answer.empty()) {
      EXPECT_EQ(got.json, c.answer) << c.name;
    }
  }
  // Runs after the clearing row, so it looks at the configuration as the whole sequence left it.
  EXPECT_FALSE(home.config()["models"]["providers"].contains("builtin-platform"))
      << "written by the set-up, removed by the clearing";
  // The chat row passes c1 as its request id, and the event name ends in it.
  EXPECT_EQ(app.payloads("token-chat-chunk-c1"), std::vector<std::string>{R"("data: hi\n\n")"})
      << "the chat's events go to the application";
  // User token and pcid are not arguments of this command; they come from the session that the
  // set-up row filled. That row gave a null memberId, hence the null here. The list holds a single
  // body, so the call with the number as deviceId was turned down before anything was sent.
  EXPECT_EQ(bridge.bodies("/api/purchase-history"),
            std::vector<std::string>{
                R"({"device_id":"d-1","member_id":null,"pcid":"pc","user_token":"ut"})"})
      << "the device id travels as text";
}

}  // namespace
}  // namespace tw::commands::token
