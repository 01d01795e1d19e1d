/*
 * Offers a port lookup and a tree removal in two attempts, the second of which also opens up
 * protected folders.
 */
#include "commands/tidewick_sdk/ports.h"

#include <system_error>

#include "commands/tidewick_sdk/contained_paths.h"
#include "platform/host/port_owner.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

// Looks at the entry itself, so a link whose target is gone still exists and still gets removed.
bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  auto s = fs::symlink_status(p, ec);
  return !ec && s.type() != fs::file_type::not_found;
}

}  // namespace

std::optional<std::uint32_t> find_listening_pid(std::uint16_t port) {
  return host::find_listening_pid(port);
}

bool force_remove_dir(const fs::path& given, const std::optional<fs::path>& within) {
  std::error_code ec;
  const fs::path path = fs::absolute(given, ec);
  if (ec || !exists_no_follow(path)) return true;
  // Must come before the first removal, which could otherwise already have deleted something
  // outside `within`.
  if (within && !check_no_link_out(path, *within)) return false;
  if (remove_no_follow(path, path)) return true;
  (void)clear_readonly_attributes(path);
  // The second pass's status is ignored; what counts is whether the path is still there.
  return !exists_no_follow(path);
}

Status clear_readonly_attributes(const fs::path& given) {
  std::error_code ec;
  const fs::path path = fs::absolute(given, ec);
  if (ec || !exists_no_follow(path)) return err("No such file or directory");
  return remove_no_follow(path, path, true);
}

}  // namespace tw::sdk
