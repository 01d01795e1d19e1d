#pragma once
// The user's scheduled jobs, the counterpart of the system task scheduler:
// systemd user units and the lines of the user's crontab. The listing comes
// in the scheduler's verbose CSV form (a header line, then one line per task
// whose first field is the task's name and whose "Task To Run" field is the
// command it runs), so one reader serves every scheduler.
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

// The user's own: every service and timer unit file of the user's unit
// folder ($XDG_CONFIG_HOME/systemd/user, read directly, so no session bus is
// needed; a timer's command is its service's ExecStart) and every job line
// of `crontab -l` (its command is the line), each named as the tool shows it
// (a unit's name has no blank, a job line always has one). Removing a unit
// disables and stops it (`systemctl --user`, when a manager answers) and
// deletes its file and its links in the folder's `.wants` folders; removing
// a job rewrites the crontab without it. Each tool run is bounded by
// `limit`, after which it is killed.
std::unique_ptr<TaskScheduler> user_task_scheduler(
    std::chrono::seconds limit = std::chrono::seconds(30));

// One field of CSV text quoted as the scheduler's listing quotes it.
std::string csv_quoted(std::string_view field);

}  // namespace tw::host
