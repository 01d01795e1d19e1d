// Step 5 of the clean-up: the scheduled tasks whose name holds the
// platform's name and that run the platform's own command, read from the
// scheduler's CSV listing. A task that merely mentions the name (a user's
// backup job into a "tidewick-notes" folder) stays.
#include <algorithm>

#include "base/deploy_log.h"
#include "base/text.h"
#include "commands/host_integration/cleanup_steps.h"
#include "commands/tidewick_sdk/own_processes.h"

namespace tw::commands::host_integration {

namespace {

// The fields of a listing line. A quoted field is read by CSV's rules, so
// that a name holding a comma or a quote comes back whole; an unquoted one
// ends at the next comma, without the quotes around it.
std::vector<std::string> csv_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (true) {
    std::string out;
    if (i < line.size() && line[i] == '"') {
      for (++i; i < line.size(); ++i) {
        if (line[i] != '"') {
          out += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          out += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      i = std::min(line.find(',', i), line.size());
    } else {
      const std::size_t end = std::min(line.find(',', i), line.size());
      std::string_view field = line.substr(i, end - i);
      while (!field.empty() && field.front() == '"')
        field.remove_prefix(1);
      while (!field.empty() && field.back() == '"')
        field.remove_suffix(1);
      out = std::string(field);
      i = end;
    }
    fields.push_back(std::move(out));
    if (i >= line.size()) return fields;
    ++i;  // the comma
  }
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

std::vector<ScheduledTask> scheduled_tasks(std::string_view listing) {
  std::vector<ScheduledTask> tasks;
  std::optional<std::size_t> command_column;
  bool header = true;
  std::size_t start = 0;
  while (start <= listing.size()) {
    auto end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {  // no task (the end of the text)
      start = end + 1;
      continue;
    }
    auto fields = csv_fields(line);
    if (header) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == "Task To Run") command_column = i;
      header = false;
    } else {
      ScheduledTask task{fields.front(), {}};
      if (command_column && *command_column < fields.size()) task.command = fields[*command_column];
      tasks.push_back(std::move(task));
    }
    start = end + 1;
  }
  return tasks;
}

std::vector<std::string> task_names(std::string_view listing) {
  std::vector<std::string> names;
  for (auto& task : scheduled_tasks(listing))
    names.push_back(std::move(task.name));
  return names;
}

std::uint32_t cleanup_scheduled_tasks(EventSink& events, host::TaskScheduler& scheduler,
                                      const std::optional<std::filesystem::path>& tools) {
  std::uint32_t count = 0;
  if (auto listing = scheduler.query(); listing && tools) {
    for (const auto& task : scheduled_tasks(text::lossy_utf8(*listing))) {
      if (!contains_no_case(task.name, "tidewick")) continue;
      if (!sdk::runs_platform_command(task.command, *tools)) {
        kCleanupLog.info("[cleanup] 保留计划任务 {}: 它运行的不是 Tidewick 自己的命令", task.name);
        continue;
      }
      emit_deploy_log_i18n(events, "  ✗ 删除计划任务: " + task.name, "cleanup.task_removed",
                           json::Value{{"name", task.name}});
      scheduler.remove(task.name);
      ++count;
    }
  }
  if (count == 0) emit_deploy_log_i18n(events, "  ✓ 未发现相关计划任务", "cleanup.no_tasks");
  return count;
}

}  // namespace tw::commands::host_integration
