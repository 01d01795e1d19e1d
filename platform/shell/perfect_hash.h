#pragma once
// The hash behind the embedded asset table's constant-time lookup. The build
// tool that generates the table and the shell that reads it include this one
// header, so both sides always agree. No dependencies on purpose.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tw::shell::phash {

// FNV-1a over the seed and the key, then a 64-bit finaliser so that nearby
// seeds give unrelated slots.
constexpr std::uint64_t hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Two levels: the key picks a bucket with seed 0; the bucket's displacement is
// the seed that sends every key of that bucket to its own slot.
constexpr std::size_t bucket_of(std::string_view key, std::size_t bucket_count) {
  return static_cast<std::size_t>(hash(key, 0) % bucket_count);
}
constexpr std::size_t slot_of(std::string_view key, std::uint32_t displacement,
                              std::size_t slot_count) {
  return static_cast<std::size_t>(hash(key, displacement) % slot_count);
}
constexpr std::size_t bucket_count_for(std::size_t keys) {
  return keys / 2 + 1;
}

}  // namespace tw::shell::phash
