// Event reports against a stand-in report service: the signature and body
// bytes for known vectors, how the service's answer becomes the result, the
// time limit, and endpoint names that never reach the address.
#include "commands/telemetry/event_report.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/runtime.h"
#include "tests/commands/telemetry/telemetry_test_support.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"

namespace tw::commands::telemetry {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;

// Checks a report from its signature to the service's answer. The signature and body are compared
// with fixed texts first, without a network; the sending tests then use a local server whose
// canned answers stand for number, error, delay and endless body. Failures are checked twice, in
// the returned error and in the log line. The last test goes through the command table, where
// wrong arguments must be refused while decoding. This identifier is the `p` value in most of the
// reports.
constexpr const char* kPcid = "000102030405060708090A0B0C0D0E0F";

// A test gets its own server, so request counts start at zero, and service() points the sender at
// that server's address.
class EventReportTest : public telemetry_testing::LoggedTest {
 protected:
  ReportService service() const { return ReportService{server.url("")}; }
  fakes::HttpServer server;
};

// k is cut from MD5 sums taken with md5sum over the joined fields.
TEST(ReportSignature, KnownVectors) {
  struct Case {
    std::int32_t a;
    const char* v;
    std::int32_t m;
    const char* k;
  };
  // k is the 16 hex digits after the first 8 of the 32-digit sum: 60137270 | 436e1da500544f1a |
  // 384b5ff6. The last row runs negative numbers down to the smallest 32-bit value through the
  // joined text.
  const Case cases[] = {
      {701, "1.5.2.0", 1, "436e1da500544f1a"},          // md5 60137270436e1da500544f1a384b5ff6
      {701, "1.5.2.0\"beta\\", 1, "b1b4446a8b116c02"},  // md5 e7cb8ec9b1b4446a8b116c02721fbf69
      {-5, "1.0", INT32_MIN, "c108de811b2914ba"},       // md5 19277f69c108de811b2914ba384ada1c
  };
  for (const auto& c : cases)
    EXPECT_EQ(compute_report_k(c.a, kPcid, c.v, c.m), c.k) << c.v;
}

TEST(ReportBody, MembersInOrderNumbersBareTextsEscaped) {
  struct Case {
    ReportFields fields;
    std::string body;
  };
  // The fields are given as endpoint, v, a, u, p, m, and the body lists its members
  // alphabetically. The endpoint is not in the body, and `u` is in the body but not among the
  // inputs of the signature. The last row takes k from compute_report_k, so it tests escaping
  // alone: control characters are escaped, Chinese text stays as it is, and the explicit length 3
  // keeps the zero byte inside `p`.
  const Case cases[] = {
      {{"clientact", "1.5.2.0", 701, 1111, kPcid, 1},
       R"({"a":701,"k":"436e1da500544f1a","m":1,"p":"000102030405060708090A0B0C0D0E0F","u":1111,"v":"1.5.2.0"})"},
      // The signature covers the value as given; the body carries it escaped.
      {{"clientact", "1.5.2.0\"beta\\", 701, 1111, kPcid, 1},
       R"({"a":701,"k":"b1b4446a8b116c02","m":1,"p":"000102030405060708090A0B0C0D0E0F","u":1111,"v":"1.5.2.0\"beta\\"})"},
      {{"clientevent", "版本/1\n\t\x01", -5, -1, std::string("p\0q", 3), INT32_MIN},
       std::string(R"({"a":-5,"k":")") +
           compute_report_k(-5, std::string("p\0q", 3), "版本/1\n\t\x01", INT32_MIN) +
           R"(","m":-2147483648,"p":"p\u0000q","u":-1,"v":"版本/1\n\t\u0001"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(report_body(c.fields), c.body);
}

TEST_F(EventReportTest, PostsTheBodyWithOnlyTheJsonHeaderToTheEndpoint) {
  server.route("POST", "/api/clientact",
               [](const HttpRequest&) { return HttpResponse::text(200, "1"); });
  // A version with a quote and a backslash, so the bytes on the wire show that the escaped body is
  // sent without being encoded again.
  const ReportFields fields{"clientact", "1.5.2.0\"beta\\", 701, 1111, kPcid, 1};
  auto answer = send_report(fields, service());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), 1);
  // Stops the test here if nothing arrived, since the next line indexes the first request.
  ASSERT_EQ(server.request_count(), 1u);
  const HttpRequest req = server.requests()[0];
  EXPECT_EQ(req.target, "/api/clientact");
  EXPECT_EQ(req.body, report_body(fields));
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("Accept"), "*/*");
  // nullopt means that the header is absent, not that it is empty.
  EXPECT_EQ(req.header("User-Agent"), std::nullopt);
}

TEST_F(EventReportTest, AnswerBecomesTheResultWhateverTheStatus) {
  struct Case {
    const char* label;
    int status;
    std::string body;
    std::string content_type;
    bool ok;
    std::int32_t value;
    std::string warning;  // the whole message after the target, "" for none
  };
  const std::string plain = "text/plain";
  // The body alone decides: status 500 with "1" is a success, and a negative number is a valid
  // result that also logs a warning. Unicode spaces around the number are trimmed, but a
  // full-width digit is no digit. 2147483648 is one more than an int32 can hold. FF FE 35 00 is
  // "5" in UTF-16, and its byte order mark wins over the declared charset. The literals are split
  // after the marks because a hex escape would otherwise swallow the digit that follows.
  const Case cases[] = {
      {"padded", 200, " 1\n", plain, true, 1, ""},
      {"plus", 200, "+7", plain, true, 7, ""},
      {"status_ignored", 500, "1", plain, true, 1, ""},
      {"unicode_spaces", 200, "\u3000\u00A042\u2029", plain, true, 42, ""},
      {"leading_zeros", 200, "007", plain, true, 7, ""},
      {"i32_min", 200, "-2147483648", plain, true, INT32_MIN, "服务端返回错误码: -2147483648"},
      {"negative", 200, "-1", plain, true, -1, "服务端返回错误码: -1"},
      {"utf8_bom", 200,
       "\xEF\xBB\xBF"
       "3",
       plain, true, 3, ""},
      {"utf16_bom_beats_charset", 200,
       std::string("\xFF\xFE"
                   "5\0",
                   4),
       plain + "; charset=utf-8", true, 5, ""},
      {"empty", 200, "", plain, false, 0, "响应解析失败: "},
      {"word", 200, "ok", plain, false, 0, "响应解析失败: ok"},
      {"fraction", 200, "1.0", plain, false, 0, "响应解析失败: 1.0"},
      {"two_numbers", 200, "1 2", plain, false, 0, "响应解析失败: 1 2"},
      {"over_i32", 200, "2147483648", plain, false, 0, "响应解析失败: 2147483648"},
      {"sign_alone", 200, "-", plain, false, 0, "响应解析失败: -"},
      {"full_width_digit", 200, "１", plain, false, 0, "响应解析失败: １"},
  };
  for (const auto& c : cases) {
    // Registered again for each row. The handler refers to `c`, which is enough because the call
    // ends before the loop moves on.
    server.route("POST", "/api/clientevent", [&](const HttpRequest&) {
      return HttpResponse::text(c.status, c.body, c.content_type);
    });
    auto answer = send_report({"clientevent", "1.5.2.0", 701, 1111, kPcid, 9}, service());
    // error() is asked for only when there is one, so the message can be built for either outcome.
    ASSERT_EQ(answer.ok(), c.ok) << c.label << ": " << (answer.ok() ? "" : answer.error());
    if (c.ok) {
      EXPECT_EQ(answer.value(), c.value) << c.label;
    } else {
      // The answer exactly as received, untrimmed.
      EXPECT_EQ(answer.error(), "Failed to parse response: " + c.body) << c.label;
    }
    // Taken for every row, even those that expect silence, so that one row's warning cannot be
    // found in the next.
    const std::string log = new_log();
    const std::string line =
        "[WARN][tidewick_app_lib::commands::pulsenote] [pulsenote] clientevent m=9 ";
    if (c.warning.empty())
      EXPECT_EQ(log, "") << c.label;
    else
      EXPECT_NE(log.find(line + c.warning + "\n"), std::string::npos) << c.label << "\n" << log;
  }
}

TEST_F(EventReportTest, AnAnswerLaterThanEightSecondsIsATimeout) {
  server.route("POST", "/api/clientinstall", [](const HttpRequest&) {
    auto r = HttpResponse::text(200, "1");
    // Later than the 8-second limit and later than the upper bound checked below, so a sender
    // without a limit would fail this test instead of passing slowly.
    r.delay = std::chrono::seconds(12);
    return r;
  });
  const auto started = std::chrono::steady_clock::now();
  auto answer = send_report({"clientinstall", "1.5.2.0", 701, 1111, kPcid, 3}, service());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("Request failed: Timeout was reached", 0), 0u) << answer.error();
  // Leaves 100 ms for timer rounding below the 8 seconds. The upper bound stays under the server's
  // 12, which shows that the call gave up by itself.
  EXPECT_GE(took, std::chrono::milliseconds(7900));
  EXPECT_LT(took, std::chrono::milliseconds(11000));
  EXPECT_TRUE(logged("[pulsenote] clientinstall m=3 请求失败: Timeout was reached"));
}

TEST_F(EventReportTest, AnAnswerThatNeverEndsStopsAtItsLimit) {
  server.route("POST", "/api/clientact",
               [](const HttpRequest&) { return HttpResponse::never_ending(200, "text/plain"); });
  auto answer = send_report({"clientact", "1", 1, 1, "p", 1}, service());
  ASSERT_FALSE(answer.ok());
  // The size limit ends this call, not the time limit: the error speaks of reading the response,
  // where a timeout would begin with "Request failed".
  EXPECT_EQ(answer.error(), "Failed to read response: response body is larger than 64 KiB");
}

TEST_F(EventReportTest, UnreachableServiceIsARequestFailure) {
  // Port 1 on the local machine, where no service is expected to listen. Only the start of the
  // error is compared, as the rest depends on how the connection fails.
  auto answer = send_report({"clientact", "1", 1, 1, "p", 1}, ReportService{"http://127.0.0.1:1"});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("Request failed: ", 0), 0u) << answer.error();
  EXPECT_TRUE(logged("[pulsenote] clientact m=1 请求失败: "));
}

TEST_F(EventReportTest, OnlyPlainEndpointNamesAreSent) {
  // Answers any method and path with success, so a name that slipped through would give a good
  // result and a counted request instead of a connection error.
  server.route_prefix("*", "/", [](const HttpRequest&) { return HttpResponse::text(200, "1"); });
  // Several of these would change the address if pasted in: "../" climbs, "?" starts a query, "#"
  // a fragment, and "%2F" is an encoded slash. The Chinese character shows that "letters" means
  // ASCII letters.
  for (const char* endpoint : {"", "../admin", "a/b", "a?x=1", "a#b", "a b", "a%2Fb", "名",
                               "clientact\n", "@evil.example"}) {
    auto answer = send_report({endpoint, "1", 1, 1, "p", 1}, service());
    ASSERT_FALSE(answer.ok()) << endpoint;
    EXPECT_EQ(answer.error(),
              "Request failed: invalid endpoint name (letters, digits, \"-\" and \"_\" only)");
  }
  EXPECT_EQ(server.request_count(), 0u);
  // The name appears in the log quoted, so it cannot start a line of its own.
  EXPECT_TRUE(logged("[pulsenote] \"clientact\\n\" m=1 请求失败: invalid endpoint name"));
  // The counterpart of the refusals: the same route accepts a name made of letters, a digit, "_"
  // and "-".
  ASSERT_TRUE(send_report({"client_act-2", "1", 1, 1, "p", 1}, service()).ok());
  EXPECT_EQ(server.requests().at(0).target, "/api/client_act-2");
}

// Through the table, with an endpoint refused before anything is sent: the
// six arguments decode under their keys and types, in order.
TEST_F(EventReportTest, TheCommandDecodesItsArguments) {
  cmd::CommandTable table;
  register_event_report_commands(table);
  Runtime runtime;
  // Complete and well typed, but with an endpoint that is refused, so even arguments that decode
  // fully lead to no request.
  const json::Value good = {
      {"endpoint", "not/plain"}, {"v", "1.5.2.0"}, {"a", 701}, {"u", 1111}, {"p", kPcid}, {"m", 1}};
  struct Case {
    const char* key;
    json::Value value;  // null: key left out
    std::string error;
  };
  // The first row changes nothing, and its error comes from the sender, which proves that all six
  // arguments decoded. Each other row spoils one key and must be stopped earlier, with an error
  // that names that key.
  const Case cases[] = {
      {"endpoint", "not/plain",
       "Request failed: invalid endpoint name (letters, digits, \"-\" and \"_\" only)"},
      {"a", "701",
       "invalid args `a` for command `send_pulsenote`: invalid type: string \"701\", expected i32"},
      {"u", 2147483648LL,
       "invalid args `u` for command `send_pulsenote`: invalid value: integer `2147483648`, "
       "expected i32"},
      {"m", nullptr, "command send_pulsenote missing required key m"},
      {"p", 5,
       "invalid args `p` for command `send_pulsenote`: invalid type: integer `5`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    // A fresh copy, so a row's change does not reach the next one.
    json::Value args = good;
    if (c.value.is_null())
      args.erase(c.key);
    else
      args[c.key] = c.value;
    auto [inv, responder] = fakes::make_call("send_pulsenote", args);
    ASSERT_TRUE(table.dispatch(std::move(inv), {nullptr, &runtime, nullptr}));
    // This command is given a runtime and may answer after dispatch returns, so the test waits for
    // the answer.
    const auto answer = responder->wait();
    EXPECT_FALSE(answer.ok) << c.key;
    EXPECT_EQ(answer.json, cmd::encode_text(c.error)) << c.key;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace tw::commands::telemetry
