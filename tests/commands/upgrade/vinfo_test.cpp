// The update-information protocol: the cipher against fixed vectors, the
// decrypt failures, the reply reader, and the check against a fake service
// on 127.0.0.1 that decrypts the request and checks its keys and order.
#include "commands/upgrade/vinfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/json.h"
#include "commands/upgrade/commands.h"
#include "commands/upgrade/vinfo_cipher.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/recording.h"

namespace tw::commands::upgrade {
namespace {

using namespace std::chrono_literals;
using K = UpdateError::Kind;

// The fixed ciphertexts in the first test were made with this key, so changing one character
// breaks them. Its 16 bytes are the AES-128 key length.
constexpr std::string_view kKey = "tw-vinfo-key-16!";

// EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
// returns a string. On bad Base64 the test is marked failed and goes on with "".
std::string decoded(std::string_view base64) {
  auto r = base64_decode_strict(base64);
  EXPECT_TRUE(r) << base64;
  return r ? *r : std::string();
}

// One raw cipher block whose plain text is `plain` (16 bytes): the first
// block of the padded encryption, which ECB encrypts on its own.
std::string raw_block(std::string_view plain) {
  // 16 plain bytes encrypt to 32, because PKCS7 adds a whole block of padding. Keeping the first
  // 16 drops that padding, so a decryptor takes the last byte of `plain` itself as the pad length.
  const std::string whole = decoded(vinfo_encrypt(plain, kKey));
  const std::string first = whole.substr(0, 16);
  // Re-encoding through the encryptor's own Base64 would pad again; encode by hand.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Three bytes become four characters. For 16 bytes the loop runs six times, and the last round
  // has one byte left, giving 24 characters that end in "==".
  for (std::size_t i = 0; i < first.size(); i += 3) {
    // The cast to unsigned char matters for bytes from 0x80 up: as a negative char they would
    // spread sign bits over the rest of the group.
    std::uint32_t n = static_cast<unsigned char>(first[i]) << 16;
    if (i + 1 < first.size()) n |= static_cast<unsigned char>(first[i + 1]) << 8;
    if (i + 2 < first.size()) n |= static_cast<unsigned char>(first[i + 2]);
    b64 += kAlphabet[(n >> 18) & 63];
    b64 += kAlphabet[(n >> 12) & 63];
    b64 += i + 1 < first.size() ? kAlphabet[(n >> 6) & 63] : '=';
    b64 += i + 2 < first.size() ? kAlphabet[n & 63] : '=';
  }
  return b64;
}

TEST(VinfoCipher, PadsAndEncryptsAsTheServiceExpects) {
  struct Case {
    std::string plain;
    std::string base64;  // from an independent AES-128-ECB implementation
  };
  // The empty text still gets a block, 16 pad bytes, hence 24 characters. The single Chinese
  // character is three UTF-8 bytes and gets 13 pad bytes, so the padding counts bytes, not
  // characters.
  const Case cases[] = {
      // 32 bytes: a whole block of padding, 48 bytes, 64 characters, no "=".
      {R"({"status":1,"data":{"md5":"x1"}})",
       "hTH3Io1D+4TbNduK6sY9YHZT/dZNFQG0A2dFxAna3FqiRx5WgxdJw8/eaZe6BNrl"},
      // 31 bytes: one pad byte, 32 bytes, 44 characters ending in one "=".
      {R"({"status":1,"data":{"md5":"x"}})", "hTH3Io1D+4TbNduK6sY9YBtSuakM6QgY5gcGlIOPh+Q="},
      {"", "okceVoMXScPP3mmXugTa5Q=="},
      {"我", "lmb2E26kG73D8sOI71OBaA=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vinfo_encrypt(c.plain, kKey), c.base64) << c.plain;
    // The fixed vector is decrypted rather than the encryptor's own output, so a mistake made
    // alike in both directions cannot cancel itself out.
    auto back = vinfo_decrypt(c.base64, kKey);
    ASSERT_TRUE(back) << back.error().detail;
    EXPECT_EQ(*back, c.plain);
  }
  // White space and line breaks around the text do not matter.
  auto spaced = vinfo_decrypt(" \r\n" + cases[1].base64 + "\n\t ", kKey);
  // ASSERT, because reading the value of a failed result on the next line would not be valid.
  ASSERT_TRUE(spaced);
  EXPECT_EQ(*spaced, cases[1].plain);
}

TEST(VinfoCipher, DecryptFailuresNameTheirStep) {
  // 16 plain bytes give 32 cipher bytes and 44 Base64 characters. The damaged copies below start
  // from this good text, so each one fails for the single reason it names.
  const std::string good = vinfo_encrypt("0123456789abcdef", kKey);
  // 14 characters and the two bytes added below fill one block exactly, which raw_block needs.
  std::string pad_mismatch = "0123456789abcd";
  pad_mismatch += '\x01';
  pad_mismatch += '\x02';  // says two pad bytes, the one before is not 2
  struct Case {
    const char* what;
    std::string body;
    std::string detail;  // prefix
  };
  // "QUJ=" has a valid length, but J is 001001 and its last two bits belong to no byte, so strict
  // decoding refuses it. 32 times "A" is valid Base64 for 24 bytes, one and a half blocks. Blanks
  // alone leave zero bytes, which is refused although zero is a multiple of 16. With another key
  // the last byte is noise, so that case accepts either padding message by their common start.
  const Case cases[] = {
      {"character outside the alphabet", good.substr(0, 20) + "*" + good.substr(21),
       "Base64 解码失败: "},
      {"padding missing", good.substr(0, good.size() - 2) + "A", "Base64 解码失败: "},
      {"non-zero bits under the padding", "QUJ=", "Base64 解码失败: "},
      {"blank inside the text", good.substr(0, 8) + " " + good.substr(8), "Base64 解码失败: "},
      {"24 decoded bytes", std::string(32, 'A'), "密文长度无效（必须为 16 的倍数）"},
      {"nothing at all", "  ", "密文长度无效（必须为 16 的倍数）"},
      {"pad length 0", raw_block(std::string(15, 'a') + '\0'), "PKCS7 填充无效"},
      {"pad length 17", raw_block(std::string(15, 'a') + '\x11'), "PKCS7 填充无效"},
      {"pad bytes differ", raw_block(pad_mismatch), "PKCS7 填充校验失败"},
      {"plain text not UTF-8", vinfo_encrypt("\xff\xfe", kKey), "UTF-8 解码失败: "},
      {"another key", vinfo_encrypt("hello", "another-key-1234"), "PKCS7 填充"},
  };
  for (const auto& c : cases) {
    auto r = vinfo_decrypt(c.body, kKey);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, K::AesDecrypt) << c.what;
    EXPECT_EQ(update_error_code(r.error()), "AES_DECRYPT") << c.what;
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means "begins
    // with". The part after the prefix is left open.
    EXPECT_EQ(r.error().detail.rfind(c.detail, 0), 0u) << c.what << ": " << r.error().detail;
  }
}

// Puts a parsed reply back into JSON text, so that a case can compare keys, order and null values
// in one string. A failure turns into "error: " and its detail.
std::string reply_json(std::string_view text) {
  auto r = parse_vinfo_response(text);
  if (!r) return "error: " + r.error().detail;
  json::Record j = *r;
  return j.dump();
}

TEST(VinfoReply, ReadsStrictlyAndWritesEveryKey) {
  // What an empty "data" object reads as: absent texts become "", while an absent size or md5
  // stays null and "available" becomes 0.
  const std::string defaults =
      R"({"Version_number":"","Version_description":"","Pubdate":"","Download_url":"",)"
      R"("Download_silent_url":"","File_size_int":null,"available":0,"md5":null})";
  struct Case {
    const char* what;
    std::string text;
    std::string answer;  // "error" for a JSON_ERROR
  };
  // The limits to keep: 2147483648 is one more than a signed 32-bit status can hold, while the
  // size 123456789012 needs more than 32 bits and must pass. A repeated key is an error if the
  // reader knows it and is ignored if it does not. An absent text gets its default, but an
  // explicit null is refused.
  const Case cases[] = {
      {"status only", R"({"status":0})", R"({"status":0,"data":null})"},
      {"data null", R"( {"data":null,"status":-3} )", R"({"status":-3,"data":null})"},
      {"empty data", R"({"status":1,"data":{}})", R"({"status":1,"data":)" + defaults + "}"},
      {"full offer, keys in any order",
       R"({"data":{"md5":"AB12","available":1,"File_size_int":123456789012,"Pubdate":"2026-12-01",)"
       R"("Download_silent_url":"https://d.example/s.exe","Download_url":"https://d.example/",)"
       R"("Version_description":"修复","Version_number":"1.6.0"},"status":1})",
       R"({"status":1,"data":{"Version_number":"1.6.0","Version_description":"修复",)"
       R"("Pubdate":"2026-12-01","Download_url":"https://d.example/",)"
       R"("Download_silent_url":"https://d.example/s.exe","File_size_int":123456789012,)"
       R"("available":1,"md5":"AB12"}})"},
      {"unknown keys with arrays at both levels",
       R"({"status":1,"x":[1,{"y":2}],"data":{"z":[],"available":2}})",
       R"({"status":1,"data":{"Version_number":"","Version_description":"","Pubdate":"",)"
       R"("Download_url":"","Download_silent_url":"","File_size_int":null,"available":2,"md5":null}})"},
      {"size as a string of digits", R"({"status":1,"data":{"File_size_int":"12"}})", "error"},
      {"negative size", R"({"status":1,"data":{"File_size_int":-1}})", "error"},
      {"fractional size", R"({"status":1,"data":{"File_size_int":1.5}})", "error"},
      {"status missing with data", R"({"data":{}})", "error"},
      {"status as text", R"({"status":"1"})", "error"},
      {"status beyond 32 bits", R"({"status":2147483648})", "error"},
      {"number for a text", R"({"status":1,"data":{"Version_number":160}})", "error"},
      {"null for a text", R"({"status":1,"data":{"Pubdate":null}})", "error"},
      {"repeated unknown keys at both levels",
       R"({"status":1,"x":1,"x":2,"data":{"y":[],"y":{},"available":3}})",
       R"({"status":1,"data":{"Version_number":"","Version_description":"","Pubdate":"",)"
       R"("Download_url":"","Download_silent_url":"","File_size_int":null,"available":3,"md5":null}})"},
      {"repeated key", R"({"status":1,"status":1})", "error"},
      {"repeated key in data", R"({"status":1,"data":{"md5":"a","md5":"b"}})", "error"},
      {"text after the value", R"({"status":1} x)", "error"},
      {"not an object", R"([1])", "error"},
      {"data not an object", R"({"status":1,"data":"x"})", "error"},
  };
  for (const auto& c : cases) {
    const std::string got = reply_json(c.text);
    if (c.answer == "error") {
      EXPECT_EQ(got.rfind("error: 响应 JSON 解析失败: ", 0), 0u) << c.what << ": " << got;
      // Parsed a second time because reply_json passes on the detail but not the error code. If
      // the text was wrongly accepted, the check above has already reported it.
      auto r = parse_vinfo_response(c.text);
      if (!r) {
        EXPECT_EQ(update_error_code(r.error()), "JSON_ERROR");
      }
    } else {
      EXPECT_EQ(got, c.answer) << c.what;
    }
  }
}

// The exact bytes the client has to send: this key order, no blanks, and the quotes in "p"
// escaped. It is compared with the decrypted body and, encrypted again, with the raw one.
constexpr const char* kExpectedRequest =
    R"({"s":"tidewick-linux","v":"1.5.2","a":1042,"u":0,"p":"PC-\"7\"","lang":"zh-CN"})";

// The values are given by position, so a change in the order of VinfoRequest's fields must be
// followed here. The quotes in the fifth value exercise the escaping.
VinfoRequest sample_request() {
  return VinfoRequest{"tidewick-linux", "1.5.2", 1042, 0, "PC-\"7\"", "zh-CN"};
}

// The service's side: decrypts the body, keeps the plain request, answers
// the encrypted reply (with blanks around it, which the client must accept).
class VinfoService : public ::testing::Test {
 protected:
  // May be called again within a test: routing the same method and path replaces the earlier
  // reply. The handler runs later on a server thread, so it holds its own copies of the reply and
  // the status.
  void answer(std::string reply_plain, int status = 200) {
    server_.route("POST", "/api/vinfo", [this, reply_plain, status](const fakes::HttpRequest& r) {
      auto plain = vinfo_decrypt(r.body, kKey);
      // A request that cannot be decrypted leaves a marker, which then shows up in the failed
      // comparison. It is set before the reply goes out, so a test can read it once the check has
      // returned.
      seen_plain_ = plain ? *plain : "undecryptable";
      return fakes::HttpResponse::text(status, "\r\n " + vinfo_encrypt(reply_plain, kKey) + " \n");
    });
  }
  // Built on demand because the server's port is known only once it is running.
  VinfoEndpoint endpoint() const { return {server_.url("/api/vinfo"), std::string(kKey), 5s}; }

  // gtest builds a new fixture for each test, so each one starts with its own server, no routes
  // and a request count of zero.
  fakes::HttpServer server_;
  std::string seen_plain_;
};

TEST_F(VinfoService, AsksAndReturnsTheOffer) {
  // Must exist before the check runs, or the request and reply lines would not be captured.
  fakes::LogCapture logs;
  // The unknown key "extra" with its array must not disturb the reading of the offer.
  answer(R"({"status":1,"data":{"Version_number":"1.6.0","available":1,"md5":"abc"},"extra":[]})");
  auto r = check_update_vinfo(sample_request(), endpoint());
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(seen_plain_, kExpectedRequest);  // keys in order, quotes escaped
  json::Record j = *r;
  EXPECT_EQ(j["data"]["Version_number"], "1.6.0");
  EXPECT_EQ(j["data"]["available"], 1);
  // ASSERT guards the index below: with no request logged, element 0 would not exist.
  ASSERT_EQ(server_.request_count(), 1u);
  const auto req = server_.requests()[0];
  // ECB uses no random start value, so equal text and key give equal ciphertext and the whole body
  // can be compared.
  EXPECT_EQ(req.body, vinfo_encrypt(kExpectedRequest, kKey));  // Base64 and nothing else
  // The header is dereferenced in the message alone, which gtest evaluates when the check fails,
  // that is when the header is there.
  EXPECT_FALSE(req.header("Content-Type")) << *req.header("Content-Type");
  EXPECT_FALSE(req.header("User-Agent"));
  const std::string log = logs.text();
  EXPECT_NE(log.find(std::string("[vinfo] 请求: url=") + server_.url("/api/vinfo") +
                     ", body=" + kExpectedRequest),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[vinfo] 响应: {\"status\":1"), std::string::npos);
  EXPECT_EQ(log.find(kKey), std::string::npos) << "the key reached the log";
}

TEST_F(VinfoService, FailuresAnswerTheirCodes) {
  struct Case {
    const char* what;
    int status;
    std::string reply;  // plain; the service encrypts it
    std::string code;
  };
  // The first two replies decrypt well, yet the expected code is INVALID_RESPONSE: the HTTP status
  // has to be judged before the body is parsed.
  const Case cases[] = {
      {"404", 404, "{}", "INVALID_RESPONSE"},
      {"500", 500, "{}", "INVALID_RESPONSE"},
      {"reply not JSON", 200, "<html>", "JSON_ERROR"},
      {"reply without status", 200, R"({"data":{}})", "JSON_ERROR"},
  };
  for (const auto& c : cases) {
    answer(c.reply, c.status);
    auto r = check_update_vinfo(sample_request(), endpoint());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(update_error_code(r.error()), c.code) << c.what << ": " << r.error().detail;
  }
  // The blank and the "!" are not Base64, so with status 200 the failure comes from decoding and
  // has to carry the decryption code.
  server_.route("POST", "/api/vinfo", [](const fakes::HttpRequest&) {
    return fakes::HttpResponse::text(200, "not base64!");
  });
  auto garbled = check_update_vinfo(sample_request(), endpoint());
  ASSERT_FALSE(garbled);
  EXPECT_EQ(update_error_code(garbled.error()), "AES_DECRYPT");

  // A service that does not answer in time, and one that is not there.
  server_.route("POST", "/api/vinfo", [](const fakes::HttpRequest&) {
    auto r = fakes::HttpResponse::text(200, "x");
    r.delay = 3s;
    return r;
  });
  auto slow_endpoint = endpoint();
  // Far below the 3 s delay, so the time limit is what ends the wait. The same endpoint serves the
  // stalled reply further down.
  slow_endpoint.timeout = 300ms;
  auto slow = check_update_vinfo(sample_request(), slow_endpoint);
  ASSERT_FALSE(slow);
  EXPECT_EQ(update_error_code(slow.error()), "NETWORK");
  EXPECT_EQ(slow.error().detail.rfind("请求 vinfo 失败: ", 0), 0u) << slow.error().detail;
  server_.route("POST", "/api/vinfo", [](const fakes::HttpRequest&) {
    auto r = fakes::HttpResponse::text(200, std::string(4000, 'A'));
    // The head announces 4000 bytes and 10 arrive. The status is therefore known and the time runs
    // out in the body, which is why the detail differs from the slow case while the code is the
    // same.
    r.stall_after = 10;
    return r;
  });
  auto stalled = check_update_vinfo(sample_request(), slow_endpoint);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(update_error_code(stalled.error()), "NETWORK");
  EXPECT_EQ(stalled.error().detail.rfind("读取响应失败: ", 0), 0u) << stalled.error().detail;

  // A reply that never ends is read no further than 1 MiB.
  server_.route("POST", "/api/vinfo", [](const fakes::HttpRequest&) {
    return fakes::HttpResponse::never_ending(200, "text/plain");
  });
  auto endless_endpoint = endpoint();
  // At 16 MiB per second the first 1 MiB takes about 63 ms, so the size limit is reached long
  // before the five seconds. The exact detail below tells the two causes apart.
  endless_endpoint.timeout = 5s;
  auto endless = check_update_vinfo(sample_request(), endless_endpoint);
  ASSERT_FALSE(endless);
  EXPECT_EQ(update_error_code(endless.error()), "NETWORK");
  EXPECT_EQ(endless.error().detail, "读取响应失败: response body is larger than 1 MiB");
}

TEST_F(VinfoService, UnconfiguredBuildSendsNothing) {
  // A valid reply is ready, so a request sent by mistake would succeed and make ASSERT_FALSE fail.
  answer(R"({"status":0})");
  // The third key is 15 bytes long. The last has 15 characters but 16 bytes, since "é" takes two
  // in UTF-8, and must be refused as well: the byte count alone does not make a key acceptable.
  for (auto broken :
       {VinfoEndpoint{"", std::string(kKey)}, VinfoEndpoint{server_.url("/api/vinfo"), ""},
        VinfoEndpoint{server_.url("/api/vinfo"), "fifteen-chars!!"},
        VinfoEndpoint{server_.url("/api/vinfo"), "sixteen-chars-é"}}) {
    auto r = check_update_vinfo(sample_request(), broken);
    ASSERT_FALSE(r);
    EXPECT_EQ(update_error_code(r.error()), "VINFO_NOT_CONFIGURED");
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST(VinfoCommand, RefusesBadNumbersBeforeSending) {
  cmd::CommandTable table;
  register_commands(table);
  EXPECT_EQ(table.mode_of("check_update_vinfo"), cmd::Mode::Async);
  fakes::RecordingApp app;
  // A negative number, a fraction, a text and 4294967296, which is one more than an unsigned
  // 32-bit number can hold.
  for (json::Value a :
       {json::Value(-1), json::Value(2.5), json::Value("7"), json::Value(4294967296)}) {
    json::Value args{{"s", "k"}, {"v", "1.5.2"}, {"a", a}, {"u", 0}, {"p", ""}, {"lang", "en"}};
    auto [inv, responder] = fakes::make_call("check_update_vinfo", args);
    // dispatch returns true even though the argument is bad; the refusal arrives through the
    // responder, which is why the test waits for it.
    ASSERT_TRUE(table.dispatch(std::move(inv), cmd::Context{&app, nullptr, nullptr}));
    auto answer = responder->wait();
    EXPECT_FALSE(answer.ok);
    // The other arguments are valid, so the message has to name `a` and the command.
    EXPECT_NE(answer.json.find("invalid args `a` for command `check_update_vinfo`"),
              std::string::npos)
        << answer.json;
  }
}

// Each kind is given the same detail, "no start", so a code that let its detail through by mistake
// would no longer match.
TEST(UpdateErrorCodes, EveryKindHasItsCode) {
  const std::pair<K, std::string> cases[] = {{K::Network, "NETWORK"},
                                             {K::Io, "IO_ERROR"},
                                             {K::AesEncrypt, "AES_ENCRYPT"},
                                             {K::AesDecrypt, "AES_DECRYPT"},
                                             {K::HashMismatch, "HASH_MISMATCH"},
                                             {K::InstallerNotFound, "INSTALLER_NOT_FOUND"},
                                             {K::UserCancelled, "USER_CANCELLED"},
                                             {K::NotConfigured, "VINFO_NOT_CONFIGURED"},
                                             {K::InvalidResponse, "INVALID_RESPONSE"},
                                             {K::Json, "JSON_ERROR"},
                                             {K::Other, "OTHER"},
                                             {K::InstallFailed, "INSTALL_FAILED:no start"}};
  // Only the installation failure carries its detail; the others keep it inside.
  for (const auto& [kind, code] : cases)
    EXPECT_EQ(update_error_code(UpdateError{kind, "no start"}), code);
}

}  // namespace
}  // namespace tw::commands::upgrade
