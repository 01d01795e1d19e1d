#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tw::text::ascii_lower;
using tw::text::cut_for_log;
using tw::text::floor_char_boundary;
using tw::text::is_valid_utf8;
using tw::text::lossy_utf8;
using tw::text::replace_all;
using tw::text::split_lines;
using tw::text::strip_ansi;
using tw::text::trim;
using tw::text::Utf8StreamDecoder;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(TextTrim, RemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
  EXPECT_EQ(trim(" \t\r\n\v\f x y \n"), "x y");
  // U+00A0, U+3000, U+2028, U+0085 around the text
  EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80中 文\xE2\x80\xA8\xC2\x85"), "中 文");
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");                             // U+200B is not white space
  EXPECT_EQ(trim(" \xE3\x80 "), "\xE3\x80");  // broken bytes are kept
  EXPECT_EQ(trim(" \t "), "");
}

TEST(TextLossyUtf8, ReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},  // valid 3 and 4 bytes
      {"\xC0\xAF", kFffd + kFffd},                                       // overlong '/'
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},                           // overlong, 3 bytes
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},                           // surrogate U+D800
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},               // above U+10FFFF
      {"a\xE4\xB8", "a" + kFffd},                                        // truncated at the end
      {"\xE4\xB8x", kFffd + "x"},                                        // truncated before ASCII
      {"\xF0\x9F\x98\xE4\xB8\xAD", kFffd + "\xE4\xB8\xAD"},              // truncated before a char
      {"\x80\xBF", kFffd + kFffd},                                       // lone continuations
      {"\xFF", kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
  }
}

// Every cut of the stream into three pieces decodes to what the whole does,
// and a valid stream never shows a replacement character in any piece.
TEST(TextUtf8StreamDecoder, CutsAnywhereDecodeLikeTheWhole) {
  const std::vector<std::string> streams = {
      "a\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9z",    // 1, 3, 4 and 2 bytes
      "\xE2\x82\xAC\xE2\x82\xAC",                  // two characters of three bytes
      "\xF0\x9F\x98\xE4\xB8\xAD\xE4\xB8",          // cut 4-byte, whole, cut at the end
      "\xE0\x80\xAF\xED\xA0\x80\xF4\x90\xFF\x80",  // overlong, surrogate, range, stray
      "\xC2",                                      // only a start
  };
  for (const auto& whole : streams) {
    const bool valid = is_valid_utf8(whole);
    for (std::size_t i = 0; i <= whole.size(); ++i) {
      for (std::size_t j = i; j <= whole.size(); ++j) {
        Utf8StreamDecoder decoder;
        std::string joined;
        for (auto piece : {whole.substr(0, i), whole.substr(i, j - i), whole.substr(j)}) {
          std::string text = decoder.feed(piece);
          EXPECT_TRUE(!valid || text.find(kFffd) == std::string::npos)
              << testing::PrintToString(whole) << " cut at " << i << "," << j;
          joined += text;
        }
        joined += decoder.finish();
        EXPECT_EQ(joined, lossy_utf8(whole))
            << testing::PrintToString(whole) << " cut at " << i << "," << j;
        EXPECT_EQ(decoder.finish(), "") << "finishing empties the decoder";
      }
    }
  }
}

TEST(TextSplitLines, SplitsAtLineFeedsOnly) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("a"), Lines{"a"});
  EXPECT_EQ(split_lines("a\n"), Lines{"a"});
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("\n\nx"), (Lines{"", "", "x"}));
  EXPECT_EQ(split_lines("a\rb\r"), Lines{"a\rb\r"});  // a lone CR is not a line break
  EXPECT_EQ(split_lines("\r\n"), Lines{""});
}

TEST(TextCutForLog, CutsAtCharacterBoundaryAndMarks) {
  EXPECT_EQ(cut_for_log(std::string(2000, 'a')), std::string(2000, 'a'));
  EXPECT_EQ(cut_for_log(std::string(2001, 'a')), std::string(2000, 'a') + "...(截断)");
  // 1999 ASCII bytes then a 3-byte character across the limit: it goes whole.
  const std::string text = std::string(1999, 'a') + "中文";
  EXPECT_EQ(cut_for_log(text), std::string(1999, 'a') + "...(截断)");
  EXPECT_EQ(cut_for_log("中文", 4), "中...(截断)");
  EXPECT_EQ(floor_char_boundary("中", 2), 0u);
  EXPECT_EQ(floor_char_boundary("中", 3), 3u);
  EXPECT_EQ(floor_char_boundary("ab", 9), 2u);
}

TEST(TextStripAnsi, RemovesEscapeSequences) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"\x1B[31mred\x1B[0m", "red"},
      {"\x1B[1;32;40mok\x1B[m done", "ok done"},
      {"\x1B[2K\x1B[1Gprogress 50%\x1B[?25l", "progress 50%"},  // erase line, cursor moves
      {"\x1B]0;title\x07text", "]0;title\x07text"},             // only the ESC of an OSC goes
      {"a\x1B"
       "7b\x1B",
       "a7b"},                  // two-byte form and lone ESC
      {"\x1B\x1B[1mx", "x"},    // ESC then a real sequence
      {"cut \x1B[12", "cut "},  // unfinished sequence
      {"tab\there\r\n中文", "tab\there\r\n中文"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_ansi(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(TextAsciiLower, LowersAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("HTTPS://Registry.NPMjs.org/@Scope"), "https://registry.npmjs.org/@scope");
  // Non-ASCII letters and bytes that are not UTF-8 pass through unchanged.
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89 \xC4\xB0 \xFF[Z]"),
            "\xC3\x89t\xC3\x89 \xC4\xB0 \xFF[z]");
  EXPECT_EQ(ascii_lower(""), "");
}

TEST(TextReplaceAll, ReplacesLeftToRightWithoutRescanning) {
  EXPECT_EQ(replace_all("a-b-c", "-", "--"), "a--b--c");
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

}  // namespace
