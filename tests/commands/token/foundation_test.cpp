/*
 * Pins the building blocks of the bridge and gateway calls to fixed values: the HMAC and the
 * request signature, the choice of key and base addresses, the JSON text of service errors, and
 * the integer and log helpers. No server is involved. The environment is read when a function is
 * called, so an EnvGuard has to be alive at that moment, and the tests set one wherever a result
 * depends on a variable. Digests are literals, except where a test asks merely which key was used.
 */
#include <string>

#include "commands/token/bridge.h"
#include "commands/token/endpoints.h"
#include "commands/token/service_error.h"
#include "commands/token/signing.h"
#include "config/edition.h"
#include "tests/commands/token/token_test_support.h"

namespace tw::commands::token {
namespace {

using namespace std::chrono_literals;
using fakes::EnvGuard;
using json::Value;

// Turns two hex digits into one byte, so "0102" gives the bytes 1 and 2. An odd digit at the end
// is dropped, and a pair that does not start with a hex digit makes stoi throw.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(TokenSigning, HmacMatchesTheStandardsVectors) {
  struct Case {
    std::string key, message, digest;
  };
  // RFC 4231, test cases 1, 2, 3, 4, 6 and 7 (6 and 7: a 131-byte key is hashed first).
  const std::string big_key(131, '\xaa');
  // SHA-256 works on blocks of 64 bytes, and HMAC treats a key longer than a block differently
  // from a shorter one, which is padded with zeros. The keys of 4, 20 and 25 bytes cover the
  // padding, the 131-byte key the other path.
  for (const Case& c : {
           Case{std::string(20, '\x0b'), "Hi There",
                "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
           Case{"Jefe", "what do ya want for nothing?",
                "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
           Case{std::string(20, '\xaa'), std::string(50, '\xdd'),
                "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
           Case{unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
                std::string(50, '\xcd'),
                "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
           Case{big_key, "Test Using Larger Than Block-Size Key - Hash Key First",
                "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
           Case{big_key,
                "This is a test using a larger than block-size key and a larger than block-size "
                "data. The key needs to be hashed before being used by the HMAC algorithm.",
                "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
       }) {
    EXPECT_EQ(hmac_sha256_hex(c.key, c.message), c.digest) << c.message;
  }
}

// The signature covers the body's bytes followed by the timestamp's digits,
// across SHA-256's block edges (digests computed apart from this program).
TEST(TokenSigning, SignsBodyThenTimestampAtBlockEdges) {
  // The literals below hold for this key alone, so the variable is set and not left to the
  // machine's environment.
  EnvGuard key("AI_TOKEN_BRIDGE_SIGN_KEY", testing::kTestSignKey);
  const auto at = std::chrono::system_clock::time_point(1700000000s);
  struct Case {
    std::size_t size;
    std::string signature;
  };
  // The timestamp adds ten digits to the body: 54 bytes make exactly one 64-byte block, and 55
  // spill one byte into the next. With 63, 64 and 65 the seam between body and timestamp itself
  // lies around the block edge. Size 0 signs the digits alone, and 5000 runs over many blocks.
  for (const Case& c : {
           Case{0, "a82acb5723765feac2b4aeb1fdc69f5821595aeb5fd8373c30b4c8f6cf817986"},
           Case{54, "5d31cc1c4675f0ff6088b8b91c45ea9a5922fd11cde1c1b9a563ec62a95c520d"},
           Case{55, "e1e1905e39af3f08317d09b3008857ce20eb45a24424946d73c54c9eaa0901ae"},
           Case{63, "5ee769dbbc0a5f7893a6a7eb7d323ea2a2aaf4996bf910779631ca53ed03072b"},
           Case{64, "471e9a6460a75fd45391a4ca9056c367aac1446cee6de7e1cf82757e66944155"},
           Case{65, "fc287eaf0e734e7811fd63248eea8cdf390688f4b62a224a3032bd7b28626d72"},
           Case{5000, "f9346a7f288a56d3881c2c32a46f07cd74fd17ef7f150653052afb759c2c4e6e"},
       }) {
    std::string body;
    for (std::size_t i = 0; i < c.size; ++i)
      body += static_cast<char>('a' + (i * 7 + 3) % 26);
    BridgeSignature s = sign_bridge_request_at(body, at);
    EXPECT_EQ(s.timestamp, "1700000000");
    EXPECT_EQ(s.signature, c.signature) << c.size << " bytes";
  }
  // One byte of the body or one second more changes it.
  const std::string body = R"({"member_id":7})";
  // Reference for the two comparisons below, which change one digit of the body and then one
  // second of the time.
  const std::string base = sign_bridge_request_at(body, at).signature;
  EXPECT_NE(sign_bridge_request_at(R"({"member_id":8})", at).signature, base);
  EXPECT_NE(sign_bridge_request_at(body, at + 1s).signature, base);
  // Before 1970 the clock reads 0.
  EXPECT_EQ(sign_bridge_request_at(body, std::chrono::system_clock::time_point(-5s)).timestamp,
            "0");
}

TEST(TokenSigning, KeyComesFromTheEnvironmentOrTheBuild) {
  const auto at = std::chrono::system_clock::time_point(1700000000s);
  const std::string body = R"({"a":1})";
  {
    EnvGuard key("AI_TOKEN_BRIDGE_SIGN_KEY", std::nullopt);
    // The expected value uses the program's own HMAC, so this shows just which key was chosen and
    // that the digits follow the body; the hash itself is pinned by the literals above.
    EXPECT_EQ(sign_bridge_request_at(body, at).signature,
              hmac_sha256_hex(edition::kTokenBridgeSignKey, body + "1700000000"));
  }
  {
    // Set but empty is not the same as unset: it turns signing off and does not fall back to the
    // build's key. The timestamp is still filled in, so a caller has to look at the signature to
    // see whether there is one.
    EnvGuard key("AI_TOKEN_BRIDGE_SIGN_KEY", "");
    BridgeSignature s = sign_bridge_request_at(body, at);
    EXPECT_EQ(s.signature, "");
    EXPECT_EQ(s.timestamp, "1700000000");
  }
  {
    // 100 bytes are more than a block, so a long key from the environment is hashed first as well.
    EnvGuard key("AI_TOKEN_BRIDGE_SIGN_KEY", std::string(100, 'k'));
    EXPECT_EQ(sign_bridge_request_at(body, at).signature,
              "c48944dd5986ea675966a77526c08db044ded869411a5f8255349646b9d77fd2");
  }
  {
    // Not UTF-8: counts as unset.
    EnvGuard key("AI_TOKEN_BRIDGE_SIGN_KEY", "\xff\xfe");
    EXPECT_EQ(sign_bridge_request_at(body, at).signature,
              hmac_sha256_hex(edition::kTokenBridgeSignKey, body + "1700000000"));
  }
}

TEST(TokenEndpoints, OverridesAreTakenAsGiven) {
  struct Case {
    std::optional<std::string> value;
    std::string gateway, bridge;
  };
  // The slash at the end is kept, so joining a path is left to the caller. An empty value stays
  // empty, which the commands treat as no bridge, whereas a value that is not UTF-8 gives way to
  // the build's address.
  for (const Case& c : {
           Case{std::nullopt, std::string(edition::kAiGatewayBase),
                std::string(edition::kTokenBridgeBase)},
           Case{"https://gw.example/", "https://gw.example/", "https://gw.example/"},
           Case{"", "", ""},
           Case{"\xff", std::string(edition::kAiGatewayBase),
                std::string(edition::kTokenBridgeBase)},
       }) {
    // Both variables get the same value, so the two expected columns can differ only when the
    // build's defaults are used.
    EnvGuard gateway("NEW_API_BASE", c.value);
    EnvGuard bridge("AI_TOKEN_BRIDGE_BASE", c.value);
    EXPECT_EQ(gateway_base_url(), c.gateway);
    EXPECT_EQ(bridge_base_url(), c.bridge);
  }
}

TEST(TokenServiceError, WireFormIsOneCompactObjectWithRetryableByCode) {
  // Contains a quote, a backslash and a line end, which JSON must escape, next to letters that are
  // expected to go out as plain UTF-8.
  const std::string message = "引号\" 反斜杠\\ 换行\n结束";
  struct Case {
    // The makers take nothing but a message: code and retryable flag are fixed by the choice of
    // function, so a caller cannot combine them wrongly.
    std::string (*make)(std::string_view);
    std::string code;
    bool retryable;
  };
  for (const Case& c : {
           Case{err_token_not_found, "TOKEN_NOT_FOUND", false},
           Case{err_network, "NETWORK_ERROR", true},
           Case{err_bridge_unavailable, "BRIDGE_UNAVAILABLE", true},
           Case{err_auth_failed, "AUTH_FAILED", false},
           Case{err_internal, "INTERNAL_ERROR", false},
       }) {
    std::string text = c.make(message);
    // Compared as text because the members' order and the lack of blanks are part of the form.
    // Inside the raw literal the backslashes are real characters, so the line end is expected as
    // an escape of two characters.
    EXPECT_EQ(text, R"({"code":")" + c.code +
                        R"(","message":"引号\" 反斜杠\\ 换行\n结束","retryable":)" +
                        (c.retryable ? "true" : "false") + "}");
    auto parsed = json::Record::parse(text);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed["message"], message);
  }
}

TEST(TokenReplies, IntegerRuleAndLogForms) {
  // g is the largest signed 64-bit value and h is one more, which must give nothing and not wrap
  // to a negative id. 3.0 is refused although it is whole, just as the user-token test expects of
  // 12.0.
  const Value reply =
      Value::parse(R"({"a":5,"b":-5,"c":3.0,"d":"5","e":null,"f":true,"g":9223372036854775807,)"
                   R"("h":9223372036854775808})");
  struct Case {
    std::string key;
    std::optional<std::int64_t> want;
  };
  for (const Case& c :
       {Case{"a", 5}, Case{"b", -5}, Case{"c", std::nullopt}, Case{"d", std::nullopt},
        Case{"e", std::nullopt}, Case{"f", std::nullopt}, Case{"g", INT64_MAX},
        Case{"h", std::nullopt}, Case{"missing", std::nullopt}})
    EXPECT_EQ(integer_member(reply, c.key), c.want) << c.key;
  // A reply that is no object has no members, so the answer is empty and the caller needs no check
  // of its own.
  EXPECT_EQ(integer_member(Value(nullptr), "a"), std::nullopt);
  // Text is quoted and its line end escaped, which keeps a logged value on one line.
  EXPECT_EQ(log_optional(std::optional<std::string>("pack\n1")), R"(Some("pack\n1"))");
  EXPECT_EQ(log_optional(std::optional<std::int64_t>(-3)), "Some(-3)");
  EXPECT_EQ(log_optional(std::optional<std::int64_t>()), "None");
}

}  // namespace
}  // namespace tw::commands::token
