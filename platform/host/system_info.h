#pragma once
// The machine's processor, memory and disk figures for the resource report.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tw::host {

// Cumulative time of one logical processor, in clock ticks.
struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

// One entry per logical processor ("cpuN" lines of /proc/stat); empty when
// they cannot be read.
std::vector<CpuTimes> read_cpu_times();
// Exposed for tests: the "cpuN" lines of a /proc/stat text.
std::vector<CpuTimes> parse_cpu_times(std::string_view stat);

// Usage of each processor between two readings, in percent (0 for a
// processor without ticks in between, or missing from either reading).
std::vector<double> cpu_usage_between(const std::vector<CpuTimes>& before,
                                      const std::vector<CpuTimes>& after);

struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};
// MemTotal and MemAvailable of /proc/meminfo.
std::optional<MemoryStatus> read_memory_status();
std::optional<MemoryStatus> parse_meminfo(std::string_view meminfo);

struct DiskSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;  // all free blocks, also those kept for root
};
// The file system that holds `path`.
std::optional<DiskSpace> disk_space_of(const std::filesystem::path& path);

}  // namespace tw::host
