#pragma once
// Removals and writes inside an installation that treat a link as a link:
// removing a link never touches what it points to, a removal never descends
// through a link, and nothing is removed or written through a link that
// leads out of the installation. Every removal and write of the Gateway,
// shell-integration, clean-up and migration commands goes through here.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tw::sdk {

// Refused when a folder on the way from `within` down to `path` (`path`
// itself not included) is a link whose target lies outside `within`, or when
// `path` does not lie inside `within` at all. The error names the link.
Status check_no_link_out(const std::filesystem::path& path, const std::filesystem::path& within);

// Removes `path` itself: a link or file is unlinked, a folder's tree removed
// from the bottom up without ever following a link inside it. With
// `open_up`, folders that lack the owner's write or search permission are
// opened up (u+rwx) so that their entries can go, and files that lack owner
// write get it. Refused as check_no_link_out says. Success also when `path`
// did not exist.
Status remove_no_follow(const std::filesystem::path& path, const std::filesystem::path& within,
                        bool open_up = false);

// Writes `content` as the whole file `path`, replaced atomically. When
// `path` is a link it is replaced by the file (the link's target is never
// written), unless it leads out of `within`, which is refused like a folder
// on the way that does.
Status write_file_no_follow(const std::filesystem::path& path, std::string_view content,
                            std::filesystem::perms mode, const std::filesystem::path& within);

}  // namespace tw::sdk
