#include "base/json_quote.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/json.h"

namespace {

using tw::json::quote;

// The writer the fast one stands in for.
std::string usual(const std::string& text) {
  return tw::json::to_text(tw::json::Value(text));
}

TEST(JsonQuote, WritesWhatTheUsualWriterWrites) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c)
    every_ascii.push_back(static_cast<char>(c));
  std::vector<std::string> cases = {
      "",
      "plain",
      every_ascii,
      "\"\\/\b\f\n\r\t\x01\x1f\x7f",
      "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBF",
      // Broken UTF-8 takes the usual writer's replacement: a lone continuation
      // byte, an overlong form, an encoded surrogate, a sequence cut short
      // (inside and at the end), a byte that never occurs.
      "a\x80z",
      "\xC0\x80",
      "\xED\xA0\x80",
      "\xE4\xB8z",
      "end \xF0\x9F\x98",
      "\xFF\xFE",
      std::string(1 << 20, 'x') + "\n" + std::string(1 << 20, 'y'),
  };
  // A character to escape at every place of a machine word and across words.
  for (std::size_t at = 0; at < 20; ++at) {
    for (char c : {'"', '\\', '\n', '\x00', '\x1f'}) {
      std::string text(20, 'a');
      text[at] = c;
      cases.push_back(text);
    }
  }
  for (const auto& text : cases)
    EXPECT_EQ(quote(text), usual(text)) << usual(text).substr(0, 80);
}

// Mostly well-formed texts (the fast path), now and then a broken byte.
TEST(JsonQuote, AgreesWithTheUsualWriterOnRandomTexts) {
  const std::vector<std::string> pieces = {"a",
                                           "b",
                                           " ",
                                           "\"",
                                           "\\",
                                           "/",
                                           "\n",
                                           "\t",
                                           "\x01",
                                           "\x1f",
                                           "\x7f",
                                           "\xC3\xA9",
                                           "\xE4\xB8\xAD",
                                           "\xF0\x9F\x98\x80",
                                           "abcdefgh",
                                           "12345678901234567"};
  const std::vector<std::string> broken = {"\x80", "\xC3", "\xED\xA0\x80", "\xFF"};
  std::mt19937 random(181226);
  int well_formed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    bool intact = true;
    for (auto n = random() % 24; n > 0; --n) {
      if (random() % 100 == 0) {
        text += broken[random() % broken.size()];
        intact = false;
      } else {
        text += pieces[random() % pieces.size()];
      }
    }
    well_formed += intact;
    ASSERT_EQ(quote(text), usual(text)) << usual(text);
  }
  EXPECT_GT(well_formed, 10000);
}

}  // namespace
