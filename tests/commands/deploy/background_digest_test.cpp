// The background digest gives the digest of the bytes in the order they were
// handed over, whatever the pieces and wherever the batches break.
#include "commands/deploy/background_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::commands::deploy {
namespace {

std::string one_shot(std::string_view bytes) {
  auto sha = HexDigest::sha256();
  sha.update(bytes);
  return sha.hex();
}

TEST(BackgroundDigest, MatchesTheDigestOfTheWholeForAnyPieces) {
  constexpr std::size_t kBatch = 1 << 20;  // the hand-over size
  std::string data(5 * kBatch + 7, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 131) ^ (i >> 9));
  struct Case {
    std::size_t size;
    std::size_t piece;
  };
  const std::vector<Case> cases{
      {0, 1},
      {1, 1},
      {kBatch - 1, 16384},
      {kBatch, kBatch},
      {kBatch + 1, 7},
      {kBatch + 1, kBatch + 1},
      {data.size(), 16384},
      {data.size(), 3 * kBatch},
  };
  for (const auto& c : cases) {
    const std::string_view whole(data.data(), c.size);
    BackgroundDigest sha(HexDigest::sha256());
    for (std::size_t at = 0; at < whole.size(); at += c.piece)
      sha.update(whole.substr(at, c.piece));
    EXPECT_EQ(sha.hex(), one_shot(whole)) << c.size << " in pieces of " << c.piece;
  }
  EXPECT_EQ(one_shot(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A download that fails drops its digest half-way; nothing waits or leaks.
TEST(BackgroundDigest, CanBeDroppedWithBatchesInFlight) {
  const std::string batch(1 << 20, 'x');
  for (int round = 0; round < 3; ++round) {
    BackgroundDigest sha(HexDigest::sha256());
    for (int i = 0; i < 9; ++i)
      sha.update(batch);
  }
}

}  // namespace
}  // namespace tw::commands::deploy
