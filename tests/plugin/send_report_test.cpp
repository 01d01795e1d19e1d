// SendReport against a local report service: the body byte for byte, its signature, the
// request's form, and every way the call can be refused or fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using tw::fakes::HttpResponse;
using tw::fakes::HttpServer;
using tw::plugin_test::Outcome;
using tw::plugin_test::ptr;
using tw::plugin_test::traced;

const std::u16string kPath = u"/api/clientinstall";
const std::u16string kPcid = u"0123456789ABCDEF0123456789ABCDEF";

// Arguments of one call, preset to values the plug-in accepts. The host is left unset because it
// depends on the port of the service a test starts; report() fills it in. A field set to
// std::nullopt reaches the plug-in as a null pointer, an empty text as a pointer to an empty
// string.
struct Report {
  std::optional<std::u16string> host, path = kPath, version = u"1.5.2", pcid = kPcid,
                                      channel = u"1111";
  int event_mode = 1;
  int app_id = 701;
};

// The pointers passed here point into r, which outlives the call, and the trace covers this one
// call alone.
Outcome send(const Report& r) {
  return traced([&] {
    return SendReport(ptr(r.host), ptr(r.path), ptr(r.version), ptr(r.pcid), ptr(r.channel),
                      r.event_mode, r.app_id);
  });
}

// An MD5 of our own, to check the signature over texts chosen at run time.
std::string md5_hex(const std::string& text) {
  // EVP_MAX_MD_SIZE has room for the largest digest OpenSSL produces; size comes back as the 16
  // bytes of an MD5.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  // Two hex digits and the terminating null that snprintf writes.
  char pair[3];
  for (unsigned int i = 0; i < size; ++i) {
    // The 02 keeps a leading zero, so a byte of 7 gives "07" and the text stays 32 characters
    // long. Without it the cut at offset 8 in the escaping test would slip.
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

class SendReportTest : public tw::plugin_test::PluginTest {
 protected:
  SendReportTest() {
    // status_ is read per request, so a test can change the answer after the fixture is built.
    server_.route_prefix("*", "/", [this](const tw::fakes::HttpRequest&) {
      return HttpResponse::text(status_, "1");
    });
  }
  Report report() const {
    Report r;
    r.host = tw::plugin_test::host_of(server_);
    return r;
  }

  HttpServer server_;
  int status_ = 200;
};

// One set of arguments with the exact body it must produce. The digest is written out as a literal
// so that a mistake in the signature cannot hide behind the same mistake in a helper.
struct BodyCase {
  const char* name;
  std::u16string version, pcid, channel;
  int event_mode, app_id;
  const char* md5;  // of the signature input, worked out apart from the code
  std::string body;
};

TEST_F(SendReportTest, PostsTheBodyByteForByteWithItsSignature) {
  const std::string p = "0123456789ABCDEF0123456789ABCDEF";
  const std::vector<BodyCase> cases = {
      {"three parts padded", u"1.5.2", kPcid, u"1111", 1, 701, "021f733007a2356f601fd76eb56c669d",
       R"({"v":"1.5.2.0","a":701,"u":1111,"p":")" + p + R"(","m":1,"k":"07a2356f601fd76e"})"},
      {"empty channel is 0 and signs the same", u"1.5.2", kPcid, u"", 1, 701,
       "021f733007a2356f601fd76eb56c669d",
       R"({"v":"1.5.2.0","a":701,"u":0,"p":")" + p + R"(","m":1,"k":"07a2356f601fd76e"})"},
      {"one part padded", u"1", kPcid, u"1111", 1, 701, "65fb9c3d27597d36c4f964a2d8966eb7",
       R"({"v":"1.0.0.0","a":701,"u":1111,"p":")" + p + R"(","m":1,"k":"27597d36c4f964a2"})"},
      {"empty version padded", u"", kPcid, u"1111", 1, 701, "76dc4a29d5887b3e44c353116f98584a",
       R"({"v":".0.0.0","a":701,"u":1111,"p":")" + p + R"(","m":1,"k":"d5887b3e44c35311"})"},
      {"four parts unchanged", u"1.2.3.4", kPcid, u"1111", 1, 701,
       "1cedc7f9a6d104affca212b91a5347b9",
       R"({"v":"1.2.3.4","a":701,"u":1111,"p":")" + p + R"(","m":1,"k":"a6d104affca212b9"})"},
      {"five parts and negative numbers", u"1.2.3.4.5", u"PC", u"-3", -7, -5,
       "8faa155ac41f37e0e4edf2403b40e4cd",
       R"({"v":"1.2.3.4.5","a":-5,"u":-3,"p":"PC","m":-7,"k":"c41f37e0e4edf240"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report r = report();
    r.version = c.version;
    r.pcid = c.pcid;
    r.channel = c.channel;
    r.event_mode = c.event_mode;
    r.app_id = c.app_id;
    // One server serves the whole loop, so its count keeps growing; comparing with the count
    // before the call shows that this case sent exactly one request, which is then the last
    // recorded.
    const std::size_t before = server_.request_count();
    const Outcome out = send(r);
    EXPECT_EQ(out.result, 0) << out.trace;
    ASSERT_EQ(server_.request_count(), before + 1);
    const auto request = server_.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/clientinstall");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "Tidewick-NSIS/1.0");
    // libcurl adds an Accept header by default, so its absence has to be arranged and would be
    // easy to lose.
    EXPECT_EQ(request.header("Accept"), std::nullopt);
    EXPECT_EQ(request.body, c.body);
    EXPECT_THAT(out.trace, HasSubstr(std::string("[pulsenote] md5=") + c.md5 + "\n"));
    EXPECT_THAT(out.trace, HasSubstr("[pulsenote] JSON(" + std::to_string(c.body.size()) +
                                     "): " + c.body + "\n"));
    EXPECT_THAT(out.trace, HasSubstr("[pulsenote] SendReport returning 0\n"));
    // Checks both directions: the warning must appear for the empty channel and must not appear
    // for the others.
    EXPECT_EQ(c.channel.empty(),
              out.trace.find("[pulsenote] WARNING: channelId is empty, defaulting to 0\n") !=
                  std::string::npos);
  }
}

TEST_F(SendReportTest, TracesTheCallAndTheSignatureSteps) {
  const Outcome out = send(report());
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] SendReport called: eventMode=1 appId=701\n"
                                   "[pulsenote]   host=" +
                                   host +
                                   "\n"
                                   "[pulsenote]   apiPath=/api/clientinstall\n"
                                   "[pulsenote]   version=1.5.2\n"
                                   "[pulsenote]   pcid=0123456789ABCDEF0123456789ABCDEF\n"
                                   "[pulsenote]   channelId=1111\n"
                                   "[pulsenote] sigInput=7010123456789ABCDEF0123456789ABCDEF"
                                   "1.5.2.01\n"));
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] sigK=07a2356f601fd76e\n"));
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] send_http_post: host=" + host +
                                   " apiPath=/api/clientinstall bodyLen="));
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] HTTP response status=200 for /api/clientinstall\n"
                                   "[pulsenote] send_http_post: ret=0 for /api/clientinstall\n"));
}

TEST_F(SendReportTest, AnyAnswerCountsAsDelivered) {
  status_ = 500;
  const Outcome out = send(report());
  // Any HTTP status counts as delivery, so a caller cannot learn from the result that the service
  // answered 500; that shows in the trace.
  EXPECT_EQ(out.result, 0);
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] HTTP response status=500 for /api/clientinstall"));
}

TEST_F(SendReportTest, UnreachableServiceFailsAtTheSendStep) {
  Report r = report();
  r.host = tw::plugin_test::closed_host();
  const Outcome out = send(r);
  EXPECT_EQ(out.result, -1);
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] WinHttpSendRequest FAILED err="));
  // The two lines are matched as neighbours: the failure of the send step is passed on unchanged
  // as the result of the export.
  EXPECT_THAT(out.trace, HasSubstr("[pulsenote] send_http_post: ret=-1 for /api/clientinstall\n"
                                   "[pulsenote] SendReport returning -1\n"));
}

TEST_F(SendReportTest, NullArgumentIsRefusedAfterTheArgumentLines) {
  const std::vector<std::pair<const char*, std::optional<std::u16string> Report::*>> fields = {
      {"host", &Report::host}, {"apiPath", &Report::path},      {"version", &Report::version},
      {"pcid", &Report::pcid}, {"channelId", &Report::channel},
  };
  for (const auto& [name, field] : fields) {
    SCOPED_TRACE(name);
    Report r = report();
    r.*field = std::nullopt;
    const Outcome out = send(r);
    EXPECT_EQ(out.result, -1);
    EXPECT_THAT(out.trace, HasSubstr(std::string("[pulsenote]   ") + name + "=(null)\n"));
    // channelId is the last argument traced, so its line proves that the null check comes after
    // the whole list, even when host is the null one.
    EXPECT_THAT(out.trace, HasSubstr("[pulsenote]   channelId="));
    EXPECT_THAT(out.trace, HasSubstr("[pulsenote] ERROR: null parameter, aborting\n"));
    // The refusal also comes before the signature is built, so no digest is made from incomplete
    // input.
    EXPECT_THAT(out.trace, Not(HasSubstr("sigInput")));
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

// Text members are escaped by JSON's rules, so no value can end its string; the signature still
// covers the values as given.
TEST_F(SendReportTest, HostileTextsAreEscapedInTheBody) {
  Report r = report();
  // The text holds three dots and thus four parts, so no padding is added and the expected version
  // below is the same text in UTF-8.
  r.version = u"1.\"2\\.3\n.\x01\u00e9/";
  // The quote and brace try to close the string and add a second "a" member. The lone surrogate
  // D800 has no UTF-8 form and is replaced by U+FFFD, the bytes EF BF BD expected below.
  r.pcid = u"p\"},\"a\":1,{\t\u2603\U0001F600\xD800x\x1f";
  const Outcome out = send(r);
  ASSERT_EQ(out.result, 0) << out.trace;
  ASSERT_EQ(server_.request_count(), 1u);
  const std::string version = "1.\"2\\.3\n.\x01\xc3\xa9/";
  const std::string pcid = "p\"},\"a\":1,{\t\xe2\x98\x83\xf0\x9f\x98\x80\xef\xbf\xbdx\x1f";
  // Signed before escaping: the digest takes the raw UTF-8 text, with real quotes and control
  // characters, not the backslash forms in the body.
  const std::string k = md5_hex("701" + pcid + version + "1").substr(8, 16);
  EXPECT_EQ(server_.requests()[0].body,
            "{\"v\":\"1.\\\"2\\\\.3\\n.\\u0001\xc3\xa9/\",\"a\":701,\"u\":1111,"
            "\"p\":\"p\\\"},\\\"a\\\":1,{\\t\xe2\x98\x83\xf0\x9f\x98\x80\xef\xbf\xbdx\\u001f\","
            "\"m\":1,\"k\":\"" +
                k + "\"}");
}

TEST_F(SendReportTest, ValuesThatDoNotFitOrAreNoNumberAreRefusedBeforeSending) {
  struct Refused {
    const char* name;
    std::optional<std::u16string> Report::*field;
    std::u16string value;
    const char* line;
  };
  // A valid integer in form, so it is the length rule alone that refuses it.
  const std::u16string digits32(32, u'7');
  const char* const kNotInteger = "channelId is not a decimal integer, aborting";
  // The channel goes into the body as a bare number, without quotes, so anything but a plain
  // decimal integer could break the JSON or add members to it. The byte limits apply to UTF-8: 32
  // times U+00E9 is 64 bytes. The version is checked twice: "1.2.3." plus 58 digits is 64 bytes as
  // given, while 58 digits alone pass that check and reach 64 once ".0.0.0" is added.
  const std::vector<Refused> cases = {
      {"channel with letters", &Report::channel, u"12a", kNotInteger},
      {"channel with a space", &Report::channel, u" 1", kNotInteger},
      {"channel with a plus", &Report::channel, u"+1", kNotInteger},
      {"channel with a leading zero", &Report::channel, u"01", kNotInteger},
      {"channel with a fraction", &Report::channel, u"1.5", kNotInteger},
      {"channel of a minus alone", &Report::channel, u"-", kNotInteger},
      {"channel adding a member", &Report::channel, u"1,\"x\":2", kNotInteger},
      {"channel over 31 bytes", &Report::channel, digits32, "channelId longer than 31 bytes"},
      {"pcid over 63 bytes", &Report::pcid, std::u16string(64, u'P'), "pcid longer than 63"},
      {"pcid over 63 bytes in UTF-8", &Report::pcid, std::u16string(32, u'\u00e9'),
       "pcid longer than 63"},
      {"version over 63 bytes", &Report::version, u"1.2.3." + std::u16string(58, u'4'),
       "version longer than 63"},
      {"version over 63 bytes once padded", &Report::version, std::u16string(58, u'1'),
       "padded version longer than 63"},
      {"apiPath over 255 bytes", &Report::path, u"/" + std::u16string(255, u'a'),
       "apiPath longer than 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report r = report();
    r.*c.field = c.value;
    const Outcome out = send(r);
    EXPECT_EQ(out.result, -1);
    EXPECT_THAT(out.trace, HasSubstr(std::string("[pulsenote] ERROR: ") + c.line));
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(SendReportTest, ValuesThatJustFitAreSent) {
  Report r = report();
  r.pcid = std::u16string(63, u'P');
  r.version = std::u16string(57, u'1');  // 63 bytes once padded
  // 31 bytes with the sign, and far beyond a 64-bit integer. The body must repeat it digit for
  // digit, so converting the channel to a machine integer would break this test.
  r.channel = u"-" + std::u16string(30, u'9');
  // 255 bytes with the slash, the longest path accepted.
  r.path = u"/" + std::u16string(254, u'a');
  const Outcome out = send(r);
  EXPECT_EQ(out.result, 0) << out.trace;
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_THAT(server_.requests()[0].body,
              HasSubstr("\"v\":\"" + std::string(57, '1') + ".0.0.0\",\"a\":701,\"u\":-" +
                        std::string(30, '9') + ",\"p\":\"" + std::string(63, 'P') + "\""));
}

}  // namespace
