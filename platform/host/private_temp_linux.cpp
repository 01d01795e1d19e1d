/*
 * Sweeps stale folders that match the prefix pattern, then creates the new held one from that same
 * pattern.
 */
#include <string>

#include "platform/host/environment.h"
#include "platform/host/private_temp.h"

namespace tw::host {

Result<HeldTemp, FileError> make_private_temp_dir(std::string_view prefix) {
  const TempPattern pattern{std::string(prefix), ""};
  const auto dir = temp_dir();
  sweep_stale_temps(dir, [&](std::string_view name) { return pattern.matches(name); });
  return create_held_dir(dir, pattern, 0700);
}

}  // namespace tw::host
