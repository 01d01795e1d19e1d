// Step 5 of the clean-up: the scheduled tasks whose name holds the
// platform's name, read from the scheduler's CSV listing.
#include "base/deploy_log.h"
#include "base/text.h"
#include "commands/host_integration/cleanup_steps.h"

namespace tw::commands::host_integration {

namespace {

// The first field of a listing line. A quoted field is read by CSV's rules,
// so that a name holding a comma or a quote comes back whole; an unquoted
// one ends at the first comma.
std::string first_field(std::string_view line) {
  if (!line.empty() && line.front() == '"') {
    std::string out;
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] != '"') {
        out += line[i];
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        out += '"';
        ++i;
      } else {
        return out;
      }
    }
  }
  std::string_view field = line.substr(0, line.find(','));
  while (!field.empty() && field.front() == '"')
    field.remove_prefix(1);
  while (!field.empty() && field.back() == '"')
    field.remove_suffix(1);
  return std::string(field);
}

}  // namespace

bool contains_no_case(std::string_view text, std::string_view needle) {
  std::string lowered;
  lowered.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The Kelvin sign is the one character outside ASCII whose lower case is
    // an ASCII letter ("k").
    if (text.compare(i, 3, "\xE2\x84\xAA") == 0) {
      lowered += 'k';
      i += 2;
      continue;
    }
    const char c = text[i];
    lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lowered.find(needle) != std::string::npos;
}

std::vector<std::string> task_names(std::string_view listing) {
  std::vector<std::string> names;
  bool header = true;
  std::size_t start = 0;
  while (start <= listing.size()) {
    auto end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header) names.push_back(first_field(line));
    header = false;
    start = end + 1;
  }
  return names;
}

std::uint32_t cleanup_scheduled_tasks(EventSink& events, host::TaskScheduler& scheduler) {
  std::uint32_t count = 0;
  if (auto listing = scheduler.query()) {
    for (const auto& name : task_names(text::lossy_utf8(*listing))) {
      if (!contains_no_case(name, "tidewick")) continue;
      emit_deploy_log_i18n(events, "  ✗ 删除计划任务: " + name, "cleanup.task_removed",
                           json::Value{{"name", name}});
      scheduler.remove(name);
      ++count;
    }
  }
  if (count == 0) emit_deploy_log_i18n(events, "  ✓ 未发现相关计划任务", "cleanup.no_tasks");
  return count;
}

}  // namespace tw::commands::host_integration
