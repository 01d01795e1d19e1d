/*
 * The path's bucket yields a displacement, which picks the one slot the path could occupy. Unknown
 * paths land on some slot too, so the final comparison decides.
 */
#include "platform/shell/asset_table.h"

#include "platform/shell/perfect_hash.h"

namespace tw::shell {

const Asset* AssetTable::find(std::string_view path) const {
  if (count == 0 || bucket_count == 0) return nullptr;
  std::uint32_t d = displacements[phash::bucket_of(path, bucket_count)];
  const Asset& candidate = slots[phash::slot_of(path, d, count)];
  return candidate.path == path ? &candidate : nullptr;
}

}  // namespace tw::shell
