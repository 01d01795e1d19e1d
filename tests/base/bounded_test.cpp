// The buffer that caps what a read holds, and the cause it names.
#include "base/bounded.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(BoundedBuffer, KeepsTheFirstBytesUpToItsLimitAndStaysOverflowed) {
  BoundedBuffer exact(6);
  EXPECT_TRUE(exact.append("abc"));
  EXPECT_TRUE(exact.append("def"));
  // A full buffer can still take an empty chunk, because nothing is lost by it.
  EXPECT_TRUE(exact.append("")) << "an empty chunk at the limit is no overflow";
  EXPECT_FALSE(exact.overflowed());
  EXPECT_EQ(exact.bytes(), "abcdef");

  BoundedBuffer over(6);
  EXPECT_TRUE(over.append("abcd"));
  // Two of the four bytes still fit (4 + 2 = 6), so "ef" is kept and "gh" dropped. A false result
  // therefore does not mean that nothing was stored.
  EXPECT_FALSE(over.append("efgh"));
  EXPECT_TRUE(over.overflowed());
  EXPECT_FALSE(over.append("")) << "once bytes were dropped the buffer stays overflowed";
  EXPECT_EQ(over.take(), "abcdef");

  BoundedBuffer none(0);
  EXPECT_FALSE(none.append("x"));
  EXPECT_EQ(none.bytes(), "");
}

TEST(BoundedBuffer, TooLargeTextNamesTheLimitInItsLargestWholeUnit) {
  struct Case {
    std::size_t limit;
    std::string text;
  };
  // A unit is chosen only when it divides the limit evenly: (1 << 20) + 1024 is 1025 * 1024 and is
  // named in KiB, while 1536 falls back to bytes.
  for (const Case& c :
       {Case{16u << 20, "larger than 16 MiB"}, Case{64u << 10, "larger than 64 KiB"},
        Case{(1u << 20) + 1024, "larger than 1025 KiB"}, Case{1536, "larger than 1536 bytes"},
        Case{9, "larger than 9 bytes"}}) {
    EXPECT_EQ(too_large_text(c.limit), c.text) << c.limit;
  }
}

}  // namespace
}  // namespace tw
