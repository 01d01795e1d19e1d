/*
 * Produces the machine identifier by trying the cache file first and the library second, then
 * storing what the library gave. PcidPlaces carries both locations into generate_pcid, so a
 * failure to locate the library stays inside it unnoticed until the cache misses. A failed library
 * call is returned as an error and leaves the cache untouched, while a failed cache write is only
 * logged.
 */
#include "commands/telemetry/machine_id.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "commands/telemetry/log_targets.h"
#include "platform/host/atomic_file.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"
#include "platform/host/host_profile.h"
#include "platform/host/machine_id.h"

namespace tw::commands::telemetry {

namespace fs = std::filesystem;

namespace {

// Plain ranges keep the test independent of the locale and well defined for negative char values.
bool is_ascii_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Best effort: a cache that cannot be written only costs a library call next time.
void write_cache(const std::optional<fs::path>& file, const std::string& pcid) {
  if (!file) {
    kMachineIdLog.warn("[pcid] 写入缓存失败: Failed to determine cache path");
    return;
  }
  if (auto made = host::make_directories(file->parent_path(), 0700); !made) {
    kMachineIdLog.warn("[pcid] 写入缓存失败: Failed to create directory: {}", made.error().text);
    return;
  }
  if (auto written = host::write_private_file_atomic(*file, pcid); !written)
    kMachineIdLog.warn("[pcid] 写入缓存失败: Failed to write file: {}", written.error());
}

}  // namespace

PcidPlaces PcidPlaces::from_host() {
  PcidPlaces places;
  places.cache_file = pcid_cache_path();
  auto dir = host::executable_dir();
  places.library = dir ? Result<fs::path>(*dir / host::current_profile().machine_id_library)
                       : Result<fs::path>(err(dir.error()));
  return places;
}

std::optional<fs::path> pcid_cache_path() {
  auto profile = host::absolute_folder(host::env_var(host::current_profile().user_profile_var));
  if (!profile) return std::nullopt;
  return *profile / ".tidewick" / "pcid";
}

std::optional<std::string> read_cached_pcid(const std::optional<fs::path>& file) {
  if (!file) return std::nullopt;
  auto content = host::read_file(*file);
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  const std::string_view value = text::trim(*content);
  // The size counts bytes after trimming, so a trailing newline in the file is accepted, while 31
  // or 33 digits count as no cache and send generate_pcid to the library.
  if (value.size() != 32) return std::nullopt;
  for (char c : value)
    if (!is_ascii_hex(c)) return std::nullopt;
  return std::string(value);
}

Result<std::string> generate_pcid(const PcidPlaces& places) {
  if (auto cached = read_cached_pcid(places.cache_file)) return *cached;
  if (!places.library) return err(places.library.error());
  auto reading = host::call_machine_id_library(*places.library);
  if (!reading) return err(reading.error());
  // Zero and positive statuses both count as success.
  if (reading->status < 0)
    return err(fmt::format("VorlanGetIdentify 返回错误码: {}", reading->status));
  std::string pcid;
  // Two digits per byte, zero-padded: 0x0A becomes "0A". Without the padding the text could fall
  // short of 32 characters, and read_cached_pcid would reject it next time.
  for (std::uint8_t byte : reading->bytes)
    pcid += fmt::format("{:02X}", byte);
  write_cache(places.cache_file, pcid);
  return pcid;
}

void register_machine_id_commands(cmd::CommandTable& table) {
  table.add_blocking("generate_pcid", cmd::Mode::Sync, [] { return generate_pcid(); });
  table.add_blocking("get_device_id", cmd::Mode::Sync, [] { return generate_pcid(); });
  // Reads the cache alone: without a valid file it gives none and does not ask the library.
  table.add_blocking("get_cached_pcid", cmd::Mode::Sync,
                     [] { return read_cached_pcid(pcid_cache_path()); });
}

}  // namespace tw::commands::telemetry
