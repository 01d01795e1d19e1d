#include "base/json_fast_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/json_strict.h"

namespace {

using tw::json::read_fast;
using tw::json::Value;

constexpr int kLimit = tw::json::kDepthLimit;

// Equal in every respect nlohmann's == glosses over: the kind of number
// (signed or unsigned) and the sign of a zero.
bool same(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
      return true;
    case Value::value_t::object:
      if (a.size() != b.size()) return false;
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !same(*ia, *ib)) return false;
      return true;
    case Value::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
      return a == b;
  }
}

// The rule the fast reader lives by: whatever it returns is what the usual
// reader returns for the same text.
// True when the fast reader took the text.
bool expect_agrees(const std::string& text) {
  auto fast = read_fast(text, kLimit);
  if (!fast) return false;
  Value usual = Value::parse(text, nullptr, false);
  EXPECT_FALSE(usual.is_discarded()) << "fast reader took malformed text: " << text;
  EXPECT_TRUE(same(*fast, usual)) << text << "\nfast:  " << fast->dump()
                                  << "\nusual: " << usual.dump();
  return true;
}

std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + "1" +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonFastRead, TakesWellFormedTextsAndReadsThemAsTheUsualReader) {
  const std::vector<std::string> taken = {
      R"({"cmd":"greet","args":{"name":"x"}})",
      " \t\r\n[1, -1, 0, 1.0, -0.0, 1e2, 1E-2, 2.5e+3, 0.1, 1e-400, 123456789.123456789] ",
      "[9223372036854775807, 9223372036854775808, 18446744073709551615, -9223372036854775808]",
      "[1.7976931348623157e308, 4.9e-324, 2.2250738585072014e-308, 0.30000000000000004]",
      "[3.141592653589793238462643383279, 1e23, 8.98846567431158e307, 5e-324, 2.47e-324]",
      "[true, false, null, {}, [], \"\"]",
      R"({"a":1,"a":2,"b":{"a":[{"a":3}]}})",  // a repeated key keeps its last value
      // Escapes, a surrogate pair, control characters written as escapes.
      R"(["\"\\\/\b\f\n\r\t", "\u0000\u001f\u007f", "\u00e9\u4e2d\uD83D\uDE00", "\uFFFF\uE000"])",
      "[\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \x7F\"]",  // raw UTF-8 and DEL
      "[\"2026-01-05\", -0.5, -0e1, -0E-1]",  // "-0" followed by a digit, dot or exponent
      nested(kLimit),
      "{\"k\":" + nested(kLimit - 1) + "}",
      "\"" + std::string(3 << 20, 'x') + "\"",
  };
  for (const auto& text : taken) {
    EXPECT_TRUE(read_fast(text, kLimit)) << text.substr(0, 80);
    expect_agrees(text);
  }
}

TEST(JsonFastRead, LeavesEverythingItCannotVouchForToTheUsualReader) {
  const std::vector<std::string> declined = {
      // Malformed.
      "",
      " ",
      "x",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "[1 2]",
      "[1]]",
      "[1] x",
      "1 2",
      "01",
      "1.",
      ".5",
      "+1",
      "1e",
      "-",
      "nul",
      "truex",
      "NaN",
      "Infinity",
      "'a'",
      "{a:1}",
      "[\"a\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "[\"\x01\"]",
      "[\"a\nb\"]",
      std::string("[\"\0\"]", 5),
      std::string("[\0]", 3),
      "1e400",
      "-1e400",
      // Lone or broken surrogates.
      R"("\uD800")",
      R"("\uDC00")",
      R"("\uD800\u0041")",
      R"("\uD800x")",
      R"("\uDBFF\uDBFF")",
      // Invalid UTF-8: a lone continuation byte, an overlong form, an encoded
      // surrogate, a cut sequence, a byte that never occurs.
      "\"\x80\"",
      "\"\xC0\x80\"",
      "\"\xED\xA0\x80\"",
      "\"\xE4\xB8\"",
      "\"\xFF\"",
      // Nested past the limit.
      nested(kLimit + 1),
      "{\"k\":" + nested(kLimit) + "}",
      nested(100000),
      // Well-formed, but read differently by the two parsers or not at all by
      // the fast one: the usual reader takes them.
      "\xEF\xBB\xBF{}",
      "-0",
      "[-0]",
      "{\"a\":-0}",
      "18446744073709551616",
      "-9223372036854775809",
      "123456789012345678901234567890",
  };
  for (const auto& text : declined) {
    EXPECT_FALSE(read_fast(text, kLimit)) << text.substr(0, 80);
  }
  // The last ones are the usual reader's to read, and it does.
  for (const char* text : {"\xEF\xBB\xBF{}", "-0", "18446744073709551616"}) {
    EXPECT_FALSE(Value::parse(text, nullptr, false).is_discarded()) << text;
  }
}

// Texts mutated at random from well-formed calls: the fast reader may refuse
// any of them, but what it takes must read as the usual reader reads it.
TEST(JsonFastRead, AgreesWithTheUsualReaderOnMutatedTexts) {
  const std::vector<std::string> seeds = {
      R"({"cmd":"save","args":{"path":"/tmp/a b","data":[1,-2,3.5e-1,true,null],"x":{"y":"\u00e9\n"}}})",
      R"([0, -0.0, 1e308, 18446744073709551615, "\uD83D\uDE00", "\"", {"":[]}])",
      "{\"t\":\"\xE4\xB8\xAD\xF0\x9F\x98\x80\",\"n\":-12345678901234567}",
  };
  const std::string alphabet = "{}[]\",:\\-+.0123456789eEtrufalsn u\x01\x7F\x80\xC3\xA9\xED\xF0";
  std::mt19937 random(20261218);
  int taken = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = c;
      }
    }
    taken += expect_agrees(text);
    if (HasFailure()) return;
  }
  EXPECT_GT(taken, 1000);  // the fast reader was really put to the test
}

}  // namespace
