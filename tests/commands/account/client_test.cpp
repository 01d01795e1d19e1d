// The account service's JSON API against a stand-in on 127.0.0.1: the
// request's form, the envelope table and the failure texts.
#include "commands/account/client.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/channels/union_id.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/log_capture.h"

namespace tw::commands::account {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;

// Each test gets its own local server and its own log capture, and the helpers pass that server's
// address to the real client functions, so a call goes through actual HTTP. Routes and recorded
// requests are not shared between tests.
class AccountClient : public ::testing::Test {
 protected:
  // Both endpoints get the same reply, so a test can use base_info or device after one call. Tests
  // call it again to change the reply, which relies on a later route for a path taking the place
  // of the earlier one. The handler outlives this call, hence the capture of r by value.
  void answer(HttpResponse r) {
    for (const char* path : {"/apiv2/user/getBaseInfo", "/apiv2/user/getClientDeviceId"})
      server.route("POST", path, [r](const HttpRequest&) { return r; });
  }
  // The default token is a distinctive text so that the log test can search for it.
  Result<UserBaseInfo> base_info(const std::string& token = "tok-secret") {
    return get_base_info(passport_http_client(), server.url("/apiv2"), kPcid, token);
  }
  // The token stays optional here because no token and an empty token are different inputs: both
  // leave user_token out of the body, but they are logged differently.
  Result<DeviceInfo> device(const std::optional<std::string>& token) {
    return get_client_device_id(passport_http_client(), server.url("/apiv2"), kPcid, token);
  }
  // Folds success and failure into one string, so that a table needs a single expected column.
  // Going through the record's JSON also pins the key order and shows an empty icon as an explicit
  // null.
  static std::string text(const Result<UserBaseInfo>& r) {
    return r ? json::to_text(json::Record(r.value())) : "error: " + r.error();
  }

  // 32 characters long, which is the pcid_len=32 that the device test expects in the log.
  static constexpr const char* kPcid = "0123456789ABCDEF0123456789ABCDEF";
  fakes::HttpServer server;
  fakes::LogCapture log;
};

TEST_F(AccountClient, BaseInfoEnvelopeTable) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string expected;  // the record's JSON, or "error: " and the text's start
  };
  // This is the expected output, while data below holds the same text as input to the envelope.
  // Keep them equal when changing either.
  const std::string ok_record = R"({"member_id":42,"username":"ann","usericon":"i.png","login_way":3})";
  const std::string no_icon = R"({"member_id":42,"username":"ann","usericon":null,"login_way":3})";
  const std::string data = R"({"member_id":42,"username":"ann","usericon":"i.png","login_way":3})";
  // The HTTP status decides nothing: a 500 with a good envelope succeeds, and the 502 page fails
  // only because its body is not JSON. The result must be written as an integer within 32 bits, so
  // 1.0 and 1e0 are refused although they equal 1, and 2147483648 is one too many. Codes -2000 and
  // -1000 have fixed texts that hide the service's message; other codes quote it, and a missing
  // message leaves two blanks before "(code=7)".
  for (const Case& c : std::initializer_list<Case>{
           {"success", 200, R"({"result":1,"message":"ok","data":)" + data + "}", ok_record},
           {"keys in any order, unknown keys at both levels",
            200, R"({"extra":[1],"data":{"login_way":3,"x":{},"username":"ann","member_id":42,"usericon":"i.png"},"result":1,"custom_description":{"a":1}})",
            ok_record},
           {"icon absent", 200, R"({"result":1,"data":{"member_id":42,"username":"ann","login_way":3}})", no_icon},
           {"icon null", 200, R"({"result":1,"data":{"member_id":42,"username":"ann","usericon":null,"login_way":3}})", no_icon},
           {"HTTP 500 with a good envelope", 500, R"({"result":1,"data":)" + data + "}", ok_record},
           {"negative and large ids", 200, R"({"result":1,"data":{"member_id":-9223372036854775808,"username":"","login_way":-2147483648}})",
            R"({"member_id":-9223372036854775808,"username":"","usericon":null,"login_way":-2147483648})"},
           {"data null", 200, R"({"result":1,"data":null})", "error: Missing 'data' field in response"},
           {"data absent", 200, R"({"result":1,"message":"x"})", "error: Missing 'data' field in response"},
           {"data lacks username", 200, R"({"result":1,"data":{"member_id":1,"login_way":1}})",
            "error: Failed to parse response: missing field `username`"},
           {"no result", 200, R"({"data":null})", "error: Failed to parse response: missing field `result`"},
           {"result as text", 200, R"({"result":"1"})", "error: Failed to parse response: invalid type: string"},
           {"result with a fraction", 200, R"({"result":1.0})", "error: Failed to parse response: invalid type: floating point"},
           {"result with an exponent", 200, R"({"result":1e0})", "error: Failed to parse response: invalid type: floating point"},
           {"result past 32 bits", 200, R"({"result":2147483648})", "error: Failed to parse response: invalid value: integer `2147483648`, expected i32"},
           {"result twice", 200, R"({"result":1,"result":1})", "error: Failed to parse response: duplicate field `result`"},
           {"username as a number", 200, R"({"result":1,"data":{"member_id":1,"username":5,"login_way":1}})",
            "error: Failed to parse response: invalid type: integer `5`, expected a string"},
           {"login_way past 32 bits", 200, R"({"result":1,"data":{"member_id":1,"username":"a","login_way":4294967296}})",
            "error: Failed to parse response: invalid value"},
           {"message as a number", 200, R"({"result":7,"message":7})", "error: Failed to parse response: invalid type"},
           {"HTML error page", 502, "<html><body>Bad Gateway</body></html>", "error: Failed to parse response: expected value at line 1 column 1"},
           {"empty body", 200, "", "error: Failed to parse response: "},
           {"invalid app id", 200, R"({"result":-2000,"message":"bad app"})", "error: Invalid app_id"},
           {"expired token", 200, R"({"result":-1000,"message":"expired"})", "error: Not logged in or token expired"},
           {"other code without message", 200, R"({"result":7})", "error: Failed to get user info:  (code=7)"},
           {"other code with message", 200, R"({"result":-3,"message":"busy"})", "error: Failed to get user info: busy (code=-3)"},
       }) {
    // The content type stays JSON even for the HTML and empty bodies, so the failures in those
    // cases come from the bytes of the body.
    answer(HttpResponse::text(c.status, c.body, "application/json"));
    const std::string got = text(base_info());
    // Errors are compared by their start only, because some parser texts continue with details the
    // table leaves out. Records must match whole, and an unexpected failure then shows its error
    // text in the mismatch.
    if (c.expected.starts_with("error: "))
      EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(AccountClient, BaseInfoRequestForm) {
  answer(HttpResponse::json(200, R"({"result":1,"data":{"member_id":1,"username":"a","login_way":1}})"));
  // An empty token is not refused before sending: the call goes out and its reply is read as
  // usual.
  ASSERT_TRUE(base_info("").ok());
  auto requests = server.requests();
  // One call must make exactly one request. The assertion also stops the test before requests[0]
  // is read from an empty list.
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/apiv2/user/getBaseInfo");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("User-Agent"), "Tidewick/1.5.2");
  // The account token travels as user_token in the body, never as a header.
  EXPECT_FALSE(r.header("Authorization"));
  // Keys in ascending order, no blanks; an empty token is still sent.
  EXPECT_EQ(r.body, std::string(R"({"app_id":701,"lspcid":[")") + kPcid + R"("],"pcid":")" + kPcid +
                        R"(","union_id":)" + std::to_string(channels::get_union_id()) +
                        R"(,"user_token":"","version":"1.5.2"})");
}

TEST_F(AccountClient, BaseInfoLogsWithoutSecrets) {
  // With result 1 and null data the caller gets an error, yet the call is logged as ok with
  // member_id=0, zero standing for the absent record. The second reply leads to the warning about
  // the token.
  answer(HttpResponse::json(200, R"({"result":1,"data":null})"));
  EXPECT_FALSE(base_info().ok());
  answer(HttpResponse::json(200, R"({"result":-1000})"));
  EXPECT_FALSE(base_info().ok());
  // Read once after both calls, so the searches for the token and the pcid below cover the
  // successful envelope and the expired one alike.
  const std::string logged = log.text();
  EXPECT_NE(logged.find("[member] get_base_info called"), std::string::npos);
  EXPECT_NE(logged.find("[member] get_base_info ok, member_id=0"), std::string::npos);
  EXPECT_NE(logged.find("[WARN][tidewick_app_lib::commands::member] [member] get_base_info: token expired"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("tok-secret"), std::string::npos);
  EXPECT_EQ(logged.find(kPcid), std::string::npos);
}

TEST_F(AccountClient, DeviceRecordAndItsToken) {
  // The device_id is 2^53 + 1, which a double would round to 9007199254740992, so the comparison
  // fails if the number ever passes through floating point. The reply has no usericon, which must
  // come back as null, and its user_token differs from the one sent so that the two cannot be
  // confused.
  answer(HttpResponse::json(200, R"({"result":1,"data":{"device_id":9007199254740993,"member_id":0,
      "username":"","login_way":0,"user_token":"device-tok"}})"));
  struct Case {
    std::optional<std::string> token;
    const char* body_token;  // the user_token member of the body, or null when absent
    const char* has_token;
  };
  // An empty token is left out of the body just like no token, whereas get_base_info sends it. The
  // log still says has_token=true for it, because that flag tells whether a token was given, not
  // whether it has text.
  for (const Case& c : {Case{std::nullopt, nullptr, "false"}, Case{std::string(), nullptr, "true"},
                        Case{std::string("acct-tok"), "acct-tok", "true"}}) {
    // The server keeps the requests of earlier rounds, so the count before the call is the index
    // of the request this round makes.
    const auto before = server.request_count();
    auto r = device(c.token);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(json::to_text(json::Record(r.value())),
              R"({"device_id":9007199254740993,"member_id":0,"username":"","usericon":null,"login_way":0,"user_token":"device-tok"})");
    const auto request = server.requests().at(before);
    EXPECT_EQ(request.target, "/apiv2/user/getClientDeviceId");
    // Unlike the base info body, this one carries product_name and has no lspcid. The comparison
    // is on text, so the body must equal the JSON writer's output byte for byte.
    json::Value expected{{"app_id", 701},
                         {"pcid", kPcid},
                         {"product_name", "Tidewick部署助手"},
                         {"union_id", channels::get_union_id()},
                         {"version", "1.5.2"}};
    if (c.body_token) expected["user_token"] = c.body_token;
    EXPECT_EQ(request.body, json::to_text(expected));
    EXPECT_NE(log.text().find(std::string("[member] get_client_device_id called, pcid_len=32, has_token=") +
                              c.has_token),
              std::string::npos);
  }
  EXPECT_EQ(log.text().find("acct-tok"), std::string::npos);
}

TEST_F(AccountClient, DeviceFailures) {
  struct Case {
    std::string body;
    std::string error;
  };
  // Codes -1000 and -2000 get no special text here, unlike in get_base_info: every code shown goes
  // into one form with the service's message, which is empty in the second case and leaves two
  // blanks.
  for (const Case& c : {
           Case{R"({"result":-1000,"message":"expired"})", "Failed to get device ID: expired (code=-1000)"},
           Case{R"({"result":-2000})", "Failed to get device ID:  (code=-2000)"},
           Case{R"({"result":1,"data":null})", "Missing 'data' field in response"},
       }) {
    answer(HttpResponse::json(200, c.body));
    auto r = device(std::string("t"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  const std::string logged = log.text();
  EXPECT_NE(logged.find("[member] get_client_device_id failed: code=-1000, msg=expired"),
            std::string::npos);
  // This line comes from the third case, where null data is logged as ok with id 0 although the
  // caller receives an error.
  EXPECT_NE(logged.find("[member] get_client_device_id ok, member_id=0"), std::string::npos);
}

TEST_F(AccountClient, TransportFailures) {
  // Nobody listens: the request is never answered.
  std::string dead;
  {
    // A server is started only to obtain an address with a real port. It ends with this block,
    // after its URL has been copied out.
    fakes::HttpServer gone;
    dead = gone.url("/apiv2");
  }
  auto r = get_base_info(passport_http_client(), dead, kPcid, "t");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Network request failed: ")) << r.error();

  // The head arrived but the body broke off.
  HttpResponse cut = HttpResponse::json(200, R"({"result":1,"data":{"member_id":1,"username":"a","login_way":1}})");
  // The full text would parse and succeed, so only the cut can make this call fail.
  cut.drop_after = 10;
  answer(cut);
  auto d = device(std::nullopt);
  ASSERT_FALSE(d.ok());
  // Once a head has been received, a broken body counts as a parse failure; the network text is
  // kept for requests that got no answer.
  EXPECT_TRUE(d.error().starts_with("Failed to parse response: ")) << d.error();
}

}  // namespace
}  // namespace tw::commands::account
