#pragma once
// Unpacks a skill's zip archive into a fresh folder of our own. Small and
// strict: only folders and regular files with plain relative names are
// written; an absolute name, a drive or root prefix, a ".." step, a
// backslash, a link of any kind or another entry type fails the archive, and
// so do too many entries or too many unpacked bytes.
#include <cstdint>
#include <filesystem>

#include "base/result.h"

namespace tw::commands::skills {

struct ZipLimits {
  std::uint64_t max_download_bytes = 64ull << 20;  // the archive itself
  std::uint64_t max_unpacked_bytes = 256ull << 20;
  std::uint64_t max_entries = 10'000;
};

// Unpacks `zip` into the existing empty folder `dest`, which nothing else
// writes to. Errors start with "打开 zip 文件失败: " (the file cannot be
// opened), "解析 zip 文件失败: " (no zip, or its directory cannot be read) or
// "解压 zip 失败: " (an entry is refused or cannot be written); `dest` may
// then hold part of the archive.
Status unpack_skill_zip(const std::filesystem::path& zip, const std::filesystem::path& dest,
                        const ZipLimits& limits);

}  // namespace tw::commands::skills
