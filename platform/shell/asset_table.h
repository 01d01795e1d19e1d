#pragma once
// The front end's files compiled into the program: each one a Brotli stream
// placed by a perfect hash, so a lookup costs one hash and one comparison.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tw::shell {

struct Asset {
  std::string_view path;                // begins with "/", letter case counts
  const unsigned char* data = nullptr;  // the Brotli stream
  std::size_t size = 0;
  std::size_t decoded_size = 0;  // checked after decoding: a mismatch means damage
};

struct AssetTable {
  const Asset* slots = nullptr;  // `count` entries, one per file, in hash order
  std::size_t count = 0;
  const std::uint32_t* displacements = nullptr;  // one per bucket
  std::size_t bucket_count = 0;

  // The entry stored under exactly `path`, or nullptr.
  const Asset* find(std::string_view path) const;
};

}  // namespace tw::shell
