// SendSemInstallReport against local services: the GET target, plain HTTP against TLS, and every
// way the call can be refused or fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using tw::fakes::HttpResponse;
using tw::fakes::HttpServer;
using tw::plugin_test::Outcome;
using tw::plugin_test::ptr;
using tw::plugin_test::traced;

// Arguments of one call, preset to values the plug-in accepts. The host has no default, so a test
// that leaves it unset passes a null pointer. An empty text and an empty optional are different
// inputs: the empty uid is valid and still shows up as "uid=" in the target, while std::nullopt is
// refused.
struct SemReport {
  std::optional<std::u16string> host, path = u"/sem/install", version = u"1.5.2", pcid = u"PC",
                                      uid = u"", ouid = u"o1", bdid = u"b-2";
  int aid = 42;
  int https = 0;
};

// The target that the SemReport defaults lead to, so the two must change together. The three-part
// version 1.5.2 is padded to four parts, 1.5.2.0.
const std::string kTarget = "/sem/install?aid=42&ver=1.5.2.0&pcid=PC&uid=&ouid=o1&bdid=b-2";

// ptr() hands out pointers into r's own strings, which stay valid because r outlives the call made
// in the lambda.
Outcome send(const SemReport& r) {
  return traced([&] {
    return SendSemInstallReport(ptr(r.host), ptr(r.path), ptr(r.version), ptr(r.pcid), ptr(r.uid),
                                ptr(r.ouid), ptr(r.bdid), r.aid, r.https);
  });
}

class SemInstallReportTest : public tw::plugin_test::PluginTest {
 protected:
  SemInstallReportTest() {
    // The handler reads status_ when a request arrives, so a test can still set it after
    // construction, before it sends.
    server_.route_prefix("*", "/", [this](const tw::fakes::HttpRequest&) {
      return HttpResponse::text(status_, "ignored");
    });
  }
  SemReport report() const {
    SemReport r;
    r.host = tw::plugin_test::host_of(server_);
    return r;
  }

  HttpServer server_;
  int status_ = 200;
};

TEST_F(SemInstallReportTest, GetsThePathWithTheSixQueryValues) {
  const Outcome out = send(report());
  EXPECT_EQ(out.result, 0) << out.trace;
  // ASSERT rather than EXPECT: with no recorded request the index below would be out of range.
  ASSERT_EQ(server_.request_count(), 1u);
  const auto request = server_.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, kTarget);
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.header("Content-Type"), std::nullopt);
  EXPECT_EQ(request.header("User-Agent"), "Tidewick-NSIS/1.0");
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  // Matched as one unbroken text, which pins the order as well: the call, its seven texts, the
  // target, then the send step.
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] SendSemInstallReport called: aid=42 https=0\n"
                                   "[pulsenote]   host=" +
                                   host +
                                   "\n"
                                   "[pulsenote]   apiPath=/sem/install\n"
                                   "[pulsenote]   version=1.5.2\n"
                                   "[pulsenote]   pcid=PC\n"
                                   "[pulsenote]   uid=\n"
                                   "[pulsenote]   ouid=o1\n"
                                   "[pulsenote]   bdid=b-2\n"
                                   "[pulsenote] SEM GET: " +
                                   kTarget + "\n[pulsenote] send_http_get: host=" + host +
                                   " path=" + kTarget + " https=0\n"));
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] send_http_get HTTP status=200 for " + kTarget +
                                   "\n[pulsenote] send_http_get: ret=0 for " + kTarget + "\n"));
}

// The bare listener hangs up on whatever arrives, so it shows what the plug-in spoke: a plain
// request line, or the handshake record (type 22, version 3.x) that opens TLS.
TEST_F(SemInstallReportTest, NonZeroHttpsSpeaksTlsAndZeroPlainHttp) {
  struct Case {
    int https;
    std::string first_bytes;
    const char* failure;
  };
  // Over plain HTTP the request goes out and the hang-up comes in place of an answer, so the
  // receive step fails. Over TLS the handshake cannot finish, so the send step fails already. The
  // value 7 shows that the flag is read as nonzero, not as exactly 1.
  const std::vector<Case> cases = {
      {0, "GET " + kTarget + " HTTP/1.1\r\n", "send_http_get WinHttpReceiveResponse FAILED"},
      {1, "\x16\x03", "send_http_get WinHttpSendRequest FAILED"},
      {7, "\x16\x03", "send_http_get WinHttpSendRequest FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.https);
    // The listener accepts a single connection, so each case needs its own.
    tw::plugin_test::FirstBytesListener listener;
    SemReport r;
    r.host = listener.host();
    r.https = c.https;
    const Outcome out = send(r);
    EXPECT_EQ(out.result, -1);
    // bytes() shuts the listening socket and joins its thread, so it has to come after send() has
    // returned.
    EXPECT_THAT(listener.bytes(), StartsWith(c.first_bytes));
    EXPECT_THAT(out.trace, HasSubstr(" https=" + std::to_string(c.https) + "\n"));
    EXPECT_THAT(out.trace, HasSubstr(std::string("[pulsenote] ") + c.failure + " err="));
    EXPECT_THAT(out.trace, HasSubstr("[pulsenote] send_http_get: ret=-1 for " + kTarget + "\n"));
  }
}

// The result tells whether an answer came back, not whether the service accepted the report:
// status 500 still gives 0.
TEST_F(SemInstallReportTest, AnyAnswerCountsAsDelivered) {
  status_ = 500;
  const Outcome out = send(report());
  EXPECT_EQ(out.result, 0);
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] send_http_get HTTP status=500 for " + kTarget));
}

TEST_F(SemInstallReportTest, UnreachableServiceFailsAtTheSendStep) {
  SemReport r;
  r.host = tw::plugin_test::closed_host();
  const Outcome out = send(r);
  EXPECT_EQ(out.result, -1);
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] send_http_get WinHttpSendRequest FAILED err="));
}

TEST_F(SemInstallReportTest, NullArgumentIsRefusedAfterTheArgumentLines) {
  // Pointers to members let one loop null a single field per round while the other fields keep
  // valid values.
  const std::vector<std::pair<const char*, std::optional<std::u16string> SemReport::*>> fields = {
      {"host", &SemReport::host}, {"apiPath", &SemReport::path}, {"version", &SemReport::version},
      {"pcid", &SemReport::pcid}, {"uid", &SemReport::uid},      {"ouid", &SemReport::ouid},
      {"bdid", &SemReport::bdid},
  };
  for (const auto& [name, field] : fields) {
    SCOPED_TRACE(name);
    SemReport r = report();
    r.*field = std::nullopt;
    const Outcome out = send(r);
    EXPECT_EQ(out.result, -1);
    EXPECT_THAT(out.trace, HasSubstr(std::string("[pulsenote]   ") + name + "=(null)\n"));
    // bdid is the last argument traced, so finding its line even when host is null shows that the
    // refusal waits until the arguments are written out.
    EXPECT_THAT(out.trace, HasSubstr("[pulsenote]   bdid="));
    EXPECT_THAT(out.trace, HasSubstr("[pulsenote] ERROR: null parameter, aborting SEM report\n"));
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

// Each value is percent-encoded, so none can add a query member, start a fragment or leave the
// request line.
TEST_F(SemInstallReportTest, QueryValuesArePercentEncoded) {
  SemReport r = report();
  r.version = u"1.2.3.4 beta";
  // The percent sign is itself encoded: %41 travels as %2541, so decoding it once gives back %41
  // and not the letter A.
  r.pcid = u"%41&aid=1";
  r.uid = u"a&b=c";
  r.ouid = u"x y#z?\r\n";
  // Encoding works on the UTF-8 bytes, so U+00E9 becomes %C3%A9. The slash is encoded too, while ~
  // _ - and . pass unchanged.
  r.bdid = u"\u00e9/~_-.";
  const Outcome out = send(r);
  EXPECT_EQ(out.result, 0) << out.trace;
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target,
            "/sem/install?aid=42&ver=1.2.3.4%20beta&pcid=%2541%26aid%3D1&uid=a%26b%3Dc"
            "&ouid=x%20y%23z%3F%0D%0A&bdid=%C3%A9%2F~_-.");
}

TEST_F(SemInstallReportTest, ValuesThatDoNotFitAreRefusedBeforeSending) {
  const std::string query = kTarget.substr(kTarget.find('?'));
  // One character over the limit: the query is 49 characters long, so the path gets 1999 and the
  // target comes to 2048.
  const std::u16string too_long_path(2048 - query.size(), u'/');
  struct Refused {
    const char* name;
    std::optional<std::u16string> SemReport::*field;
    std::u16string value;
    const char* line;
  };
  // Limits count UTF-8 bytes, not UTF-16 units: 16 times U+00E9 is 32 bytes. The version is
  // measured again after padding: 58 digits form one part, ".0.0.0" adds 6, and 64 is over 63.
  const std::vector<Refused> cases = {
      {"uid over 31 bytes", &SemReport::uid, std::u16string(32, u'u'), "uid longer than 31"},
      {"ouid over 31 bytes", &SemReport::ouid, std::u16string(32, u'o'), "ouid longer than 31"},
      {"bdid over 31 bytes", &SemReport::bdid, std::u16string(16, u'\u00e9'),
       "bdid longer than 31"},
      {"pcid over 63 bytes", &SemReport::pcid, std::u16string(64, u'P'), "pcid longer than 63"},
      {"version over 63 bytes once padded", &SemReport::version, std::u16string(58, u'1'),
       "padded version longer than 63"},
      {"target over 2047 characters", &SemReport::path, too_long_path,
       "request target longer than 2047 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SemReport r = report();
    r.*c.field = c.value;
    const Outcome out = send(r);
    EXPECT_EQ(out.result, -1);
    EXPECT_THAT(out.trace, HasSubstr(std::string("[pulsenote] ERROR: ") + c.line));
  }
  EXPECT_EQ(server_.request_count(), 0u);

  SemReport fits = report();
  fits.uid = std::u16string(31, u'u');
  // Exactly at the limit: query has an empty uid, so the 31 bytes of the new one are added. The
  // path is 1 + 1966 characters, and 1967 + 49 + 31 = 2047.
  fits.path = u"/" + std::u16string(2047 - query.size() - fits.uid->size() - 1, u'a');
  const Outcome out = send(fits);
  EXPECT_EQ(out.result, 0) << out.trace;
}

}  // namespace
