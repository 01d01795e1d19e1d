#include <filesystem>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "platform/host/atomic_file.h"
#include "platform/host/environment.h"
#include "platform/host/private_temp.h"
#include "platform/host/process.h"
#include "platform/host/task_scheduler.h"

namespace tw::host {

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  bool started = false;
  bool success = false;
  std::string out;
};

ToolRun run_tool(const std::string& program, std::vector<std::string> args,
                 std::chrono::seconds limit) {
  SpawnRequest request;
  request.program = program;
  request.args = std::move(args);
  request.env = environment_with_path(process_path().value_or(""));
  request.stdout_mode = Stdio::Pipe;
  request.stderr_mode = Stdio::Null;
  ToolRun run;
  auto child = ChildProcess::spawn(request);
  if (!child) return run;
  run.started = true;
  auto seen =
      child->communicate([&](std::string_view b) { run.out.append(b); }, {}, Clock::now() + limit);
  run.success = seen.status && seen.status->success();
  run.out = text::lossy_utf8(run.out);
  return run;
}

bool is_job_line(std::string_view line) {
  line = text::trim(line);
  if (line.empty() || line.front() == '#') return false;
  // "NAME=value" lines set the environment of the jobs below them.
  const auto eq = line.find('=');
  const auto blank = line.find_first_of(" \t");
  return !(eq != std::string_view::npos && (blank == std::string_view::npos || eq < blank));
}

bool names_unit(const std::string& name) {
  return name.find_first_of(" \t") == std::string::npos;
}

class UserTaskScheduler final : public TaskScheduler {
 public:
  explicit UserTaskScheduler(std::chrono::seconds limit) : limit_(limit) {}

  std::optional<std::string> query() override {
    auto units =
        run_tool("systemctl", {"--user", "list-unit-files", "--no-legend", "--plain"}, limit_);
    auto jobs = run_tool("crontab", {"-l"}, limit_);
    if (!units.started && !jobs.started) return std::nullopt;
    std::string csv = "\"TaskName\",\"Next Run Time\",\"Status\"\n";
    if (units.success) {
      for (const auto& line : text::split_lines(units.out)) {
        auto trimmed = text::trim(line);
        auto name = trimmed.substr(0, trimmed.find_first_of(" \t"));
        if (!name.empty()) csv += csv_quoted(name) + ",\"N/A\",\"Ready\"\n";
      }
    }
    if (jobs.success) {
      for (const auto& line : text::split_lines(jobs.out))
        if (is_job_line(line)) csv += csv_quoted(text::trim(line)) + ",\"N/A\",\"Ready\"\n";
    }
    return csv;
  }

  void remove(const std::string& name) override {
    if (names_unit(name)) {
      (void)run_tool("systemctl", {"--user", "disable", "--now", name}, limit_);
      // The definition goes too, as a deleted task's does; only the user's own folder.
      if (auto config = config_dir(); config && config->is_absolute()) {
        std::error_code ec;
        const fs::path file = *config / "systemd" / "user" / name;
        if (name.find('/') == std::string::npos && name != "." && name != ".." &&
            !fs::is_directory(fs::symlink_status(file, ec)))
          fs::remove(file, ec);
      }
      (void)run_tool("systemctl", {"--user", "daemon-reload"}, limit_);
      return;
    }
    auto jobs = run_tool("crontab", {"-l"}, limit_);
    if (!jobs.success) return;
    std::string kept;
    bool removed = false;
    for (const auto& line : text::split_lines(jobs.out)) {
      if (is_job_line(line) && text::trim(line) == name) {
        removed = true;
        continue;
      }
      kept += line + "\n";
    }
    if (!removed) return;
    auto folder = make_private_temp_dir("tw-crontab-");
    if (!folder) return;
    const fs::path file = folder->path() / "crontab";
    if (!write_file_atomic(file, kept, fs::perms(0600))) return;
    (void)run_tool("crontab", {file.string()}, limit_);
  }

 private:
  std::chrono::seconds limit_;
};

}  // namespace

std::string csv_quoted(std::string_view field) {
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::unique_ptr<TaskScheduler> user_task_scheduler(std::chrono::seconds limit) {
  return std::make_unique<UserTaskScheduler>(limit);
}

}  // namespace tw::host
