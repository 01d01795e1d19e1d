#pragma once
// The user's scheduled jobs, the counterpart of the system task scheduler:
// systemd user units and the lines of the user's crontab. The listing comes
// in the scheduler's CSV form (a header line, then one line per task whose
// first field is the task's name), so one reader serves every scheduler.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tw::host {

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  // The listing; nullopt when no query could be started.
  virtual std::optional<std::string> query() = 0;
  // Deletes the task of that name (as the listing gave it); the outcome is
  // not reported.
  virtual void remove(const std::string& name) = 0;
};

// The user's own: every unit of `systemctl --user list-unit-files` and every
// job line of `crontab -l`, each named as the tool shows it (a unit's name
// has no blank, a job line always has one). Removing a unit disables and
// stops it and deletes its file from the user's unit folder; removing a job
// rewrites the crontab without it. Each tool run is bounded by `limit`,
// after which it is killed.
std::unique_ptr<TaskScheduler> user_task_scheduler(
    std::chrono::seconds limit = std::chrono::seconds(30));

// One field of CSV text quoted as the scheduler's listing quotes it.
std::string csv_quoted(std::string_view field);

}  // namespace tw::host
