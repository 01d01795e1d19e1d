/*
 * Serves assets from memory and decodes those it does not hold. A map finds an entry by table path
 * and a list keeps the order of use; both change together under the mutex, along with the byte
 * count.
 */
#include "platform/shell/asset_cache.h"

#include <utility>

namespace tw::shell {

AssetCache::AssetCache(const AssetTable& table, std::size_t byte_limit)
    : table_(table), limit_(byte_limit) {}

Result<ResolvedAsset> AssetCache::resolve(std::string_view request_path) {
  return resolve_asset_with(request_path,
                            [this](const std::string& table_path) { return load(table_path); });
}

std::size_t AssetCache::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_;
}

AssetBytes AssetCache::load(const std::string& table_path) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(table_path); it != entries_.end()) {
      // Splicing moves the node without invalidating iterators, so the stored `place` stays right.
      recent_.splice(recent_.begin(), recent_, it->second.place);
      return it->second.bytes;
    }
  }
  // Decoded outside the lock; a second request racing for the same file
  // decodes it too and keeps the first copy stored.
  auto decoded = load_asset(table_, table_path);
  if (!decoded) return nullptr;
  auto bytes = std::make_shared<const std::string>(std::move(*decoded));
  const std::size_t size = bytes->size();
  if (size > limit_) return bytes;  // served, never held

  std::lock_guard lock(mutex_);
  // The lock was released while decoding, so another thread may have stored the file since.
  if (auto it = entries_.find(table_path); it != entries_.end()) return it->second.bytes;
  // With limit 100, 90 held and 30 coming in, the oldest go until at most 70 remain.
  while (held_ + size > limit_ && !recent_.empty()) {
    auto oldest = entries_.find(recent_.back());
    held_ -= oldest->second.bytes->size();
    entries_.erase(oldest);
    recent_.pop_back();
  }
  recent_.push_front(table_path);
  entries_.emplace(table_path, Entry{bytes, recent_.begin()});
  held_ += size;
  return bytes;
}

}  // namespace tw::shell
