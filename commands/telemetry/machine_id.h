#pragma once
// The machine identifier `pcid`: 16 bytes from the machine-identifier library
// beside the executable, written as 32 upper-case hexadecimal digits and
// cached in ".tidewick/pcid" of the user profile folder, so the library is
// asked only when no valid cached value exists.
#include <filesystem>
#include <optional>
#include <string>

#include "base/command_table.h"
#include "base/result.h"

namespace tw::commands::telemetry {

// Where the identifier comes from and where it is kept.
struct PcidPlaces {
  std::optional<std::filesystem::path> cache_file;            // none: work without a cache
  Result<std::filesystem::path> library = err("no library");  // the library's full path
  // The program's places: the user profile folder's ".tidewick/pcid" and the
  // library in the executable's folder.
  static PcidPlaces from_host();
};

// The cache file in the user profile folder; none when its variable is unset.
std::optional<std::filesystem::path> pcid_cache_path();

// The cached identifier as stored (trimmed): 32 ASCII hexadecimal digits of
// either case. Every other content, and every read problem, gives none.
std::optional<std::string> read_cached_pcid(const std::optional<std::filesystem::path>& file);

// `generate_pcid` / `get_device_id`: the cached value, else the library's
// (then cached, best effort).
Result<std::string> generate_pcid(const PcidPlaces& places = PcidPlaces::from_host());

void register_machine_id_commands(cmd::CommandTable& table);

}  // namespace tw::commands::telemetry
