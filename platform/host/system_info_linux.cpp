/*
 * Turns two /proc texts and one statvfs call into plain figures. Reading is kept apart from
 * parsing, so the parsers work on a text from elsewhere too. Processor times are cumulative: usage
 * takes two readings, which the caller keeps and passes to cpu_usage_between, the earlier one
 * first.
 */
#include <sys/statvfs.h>

#include <algorithm>

#include "base/text.h"
#include "platform/host/files.h"
#include "platform/host/proc_fields.h"
#include "platform/host/system_info.h"

namespace tw::host {

std::vector<CpuTimes> parse_cpu_times(std::string_view stat) {
  std::vector<CpuTimes> out;
  for (const auto& line : text::split_lines(stat)) {
    auto f = proc::fields(line);
    // "cpuN user nice system idle iowait irq softirq steal ..."; "cpu" alone is the sum.
    if (f.size() < 5 || f[0].size() <= 3 || f[0].substr(0, 3) != "cpu") continue;
    CpuTimes t;
    bool ok = true;
    // guest and guest_nice are already part of user and nice.
    for (std::size_t i = 1; i < f.size() && i <= 8; ++i) {
      auto v = proc::decimal(f[i]);
      if (!v) {
        ok = false;
        break;
      }
      t.total += *v;
      // With user 10, nice 0, system 5, idle 80 and iowait 5, total is 100 and busy is 15.
      if (i != 4 && i != 5) t.busy += *v;  // idle and iowait are not busy
    }
    if (ok) out.push_back(t);
  }
  return out;
}

std::vector<CpuTimes> read_cpu_times() {
  auto stat = read_file("/proc/stat");
  if (!stat) return {};
  return parse_cpu_times(*stat);
}

std::vector<double> cpu_usage_between(const std::vector<CpuTimes>& before,
                                      const std::vector<CpuTimes>& after) {
  std::vector<double> out;
  for (std::size_t i = 0; i < after.size(); ++i) {
    // The counters are unsigned, so one that went backwards would wrap to a huge difference, and
    // an equal total would divide by zero.
    if (i >= before.size() || after[i].total <= before[i].total || after[i].busy < before[i].busy) {
      out.push_back(0.0);
      continue;
    }
    double total = static_cast<double>(after[i].total - before[i].total);
    double busy = static_cast<double>(after[i].busy - before[i].busy);
    // From busy 100 of 1000 to busy 150 of 1200 gives 50 / 200, so 25 percent.
    out.push_back(busy / total * 100.0);
  }
  return out;
}

std::optional<MemoryStatus> parse_meminfo(std::string_view meminfo) {
  std::optional<std::uint64_t> total, available;
  for (const auto& line : text::split_lines(meminfo)) {
    auto f = proc::fields(line);
    if (f.size() < 2) continue;
    auto kib = proc::decimal(f[1]);
    if (!kib) continue;
    if (f[0] == "MemTotal:") total = *kib * 1024;
    if (f[0] == "MemAvailable:") available = *kib * 1024;
  }
  if (!total || !available) return std::nullopt;
  // Capped at the total, so that total minus available cannot wrap below zero.
  return MemoryStatus{*total, std::min(*available, *total)};
}

std::optional<MemoryStatus> read_memory_status() {
  auto text = read_file("/proc/meminfo");
  if (!text) return std::nullopt;
  return parse_meminfo(*text);
}

std::optional<DiskSpace> disk_space_of(const std::filesystem::path& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
  // statvfs counts blocks in units of f_frsize; f_bsize steps in where that is reported as 0.
  std::uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
  return DiskSpace{static_cast<std::uint64_t>(s.f_blocks) * unit,
                   static_cast<std::uint64_t>(s.f_bfree) * unit};
}

}  // namespace tw::host
