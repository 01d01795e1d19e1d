#pragma once
// Decoded assets kept after their first request, so that a file is
// Brotli-decoded once and its bytes are handed to every later response
// without a copy. Bounded: past the limit the least recently served files
// are dropped (and decoded again when asked for).
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/shell/asset_resolver.h"

namespace tw::shell {

class AssetCache {
 public:
  // The front end's decoded files take a few MiB; the limit leaves room.
  static constexpr std::size_t kDefaultLimit = 64u << 20;

  explicit AssetCache(const AssetTable& table, std::size_t byte_limit = kDefaultLimit);

  // As resolve_asset, from the cache where it can.
  Result<ResolvedAsset> resolve(std::string_view request_path);

  std::size_t held_bytes() const;

 private:
  AssetBytes load(const std::string& table_path);

  const AssetTable& table_;
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::list<std::string> recent_;  // table paths, most recently served first
  struct Entry {
    AssetBytes bytes;
    std::list<std::string>::iterator place;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tw::shell
