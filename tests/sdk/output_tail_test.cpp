// The end of a streamed output within a line and byte bound.
#include "commands/tidewick_sdk/output_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::sdk {
namespace {

// `cut` tells whether something was dropped, which the kept text alone cannot show: empty output
// and a limit of zero lines both keep "".
struct TailCase {
  const char* name;
  std::string input;
  TailLimit limit;
  std::string kept;
  bool cut;
};

// The byte bound applies first and a line it splits is dropped whole. Of the 11 bytes
// "aaaa\nbb\ncc\n", the last 5 are "b\ncc\n", so only "cc\n" stays, while a bound of 6 starts
// exactly at "bb" and keeps both lines. A single line longer than the bound leaves nothing.
TEST(OutputTail, KeepsTheLastLinesWithinTheBytes) {
  const std::vector<TailCase> cases = {
      {"all fits", "a\nb\nc\n", {5, 100}, "a\nb\nc\n", false},
      {"exactly the lines", "a\nb\nc\n", {3, 100}, "a\nb\nc\n", false},
      {"last two", "a\nb\nc\n", {2, 100}, "b\nc\n", true},
      {"no final feed", "a\nb\nc", {2, 100}, "b\nc", true},
      {"blank lines count", "a\n\n\nb\n", {2, 100}, "\nb\n", true},
      {"no line count", "a\nb\nc\n", {std::nullopt, 100}, "a\nb\nc\n", false},
      {"zero lines", "a\nb\n", {0, 100}, "", true},
      {"empty", "", {3, 100}, "", false},
      {"bytes cut at a line start", "aaaa\nbb\ncc\n", {std::nullopt, 7}, "bb\ncc\n", true},
      {"bytes cut inside a line", "aaaa\nbb\ncc\n", {std::nullopt, 5}, "cc\n", true},
      {"bytes before lines", "aaaa\nbb\ncc\n", {3, 6}, "bb\ncc\n", true},
      {"one line longer than the bound", "xxxxxxxxxx", {std::nullopt, 4}, "", true},
  };
  for (const auto& c : cases) {
    OutputTail tail(c.limit);
    tail.append(c.input);
    EXPECT_EQ(tail.take(), c.kept) << c.name;
    EXPECT_EQ(tail.cut(), c.cut) << c.name;
  }
}

TEST(OutputTail, StreamedInPiecesItKeepsTheSameEnd) {
  std::string whole;
  for (int i = 0; i < 20000; ++i)
    whole += "line " + std::to_string(i) + "\n";
  // Fed in pieces of any size: the same end as a single feed.
  OutputTail once({100, 1000});
  // The byte bound decides here: the last lines have 11 bytes each, so 100 of them would need
  // 1100, and 90 lines with 990 bytes are what fits into 1000.
  once.append(whole);
  const std::string expected = once.take();
  std::string kept;
  // Pieces of 1 and 7 bytes split the lines, and 4096 is more than the byte bound in one call.
  for (std::size_t piece : {1u, 7u, 333u, 4096u}) {
    OutputTail pieces({100, 1000});
    for (std::size_t at = 0; at < whole.size(); at += piece)
      pieces.append(std::string_view(whole).substr(at, piece));
    kept = pieces.take();
    EXPECT_EQ(kept, expected) << piece;
    EXPECT_TRUE(pieces.cut());
  }
  EXPECT_LE(kept.size(), 1000u);
  EXPECT_EQ(kept.substr(kept.size() - 11), "line 19999\n");
  EXPECT_EQ(kept[0], 'l') << "starts at a line start";
}

}  // namespace
}  // namespace tw::sdk
