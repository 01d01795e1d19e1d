/*
 * Lists and deletes the user's systemd units and cron jobs behind one interface, with task names
 * as the only link between the two operations. A query reads unit files straight from the folder
 * and cron jobs from the crontab tool, and writes both as CSV rows. A removal gets back a name
 * from that listing and decides by its form which kind it is: a name without a blank is a unit,
 * one with a blank is a whole crontab line. Nothing is cached, so each call sees the folder and
 * the crontab as they are then.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "platform/host/atomic_file.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"
#include "platform/host/private_temp.h"
#include "platform/host/process.h"
#include "platform/host/task_scheduler.h"

namespace tw::host {

namespace fs = std::filesystem;

namespace {

// A tool that could not be spawned leaves `started` false; one that ran but failed, or gave no
// exit status, has only `success` false. The query treats the two differently.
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

// What counts is whether '=' comes before the first blank: "PATH=/bin" is a setting, while "0 5 *
// * * A=1 run" has its blank first and is a job.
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

// The user's own unit folder, the one place a unit of theirs is deleted from.
std::optional<fs::path> user_unit_dir() {
  auto config = config_dir();
  // A relative folder would depend on the working directory, and files are deleted below it.
  if (!config || !config->is_absolute()) return std::nullopt;
  return *config / "systemd" / "user";
}

// The suffix alone is no unit name: ".timer" is refused, "a.timer" accepted.
bool is_unit_file_name(const std::string& name) {
  for (const char* suffix : {".service", ".timer"})
    if (name.size() > std::string_view(suffix).size() && name.ends_with(suffix)) return true;
  return false;
}

// The values of `key=` lines in a unit file's text (continuation lines with
// a trailing backslash joined).
std::vector<std::string> unit_values(std::string_view text, std::string_view key) {
  // Section headers are not looked at, and repeated keys give several values in file order.
  // "ExecStart=/bin/a\" followed by "-v" is joined to the value "/bin/a -v".
  std::vector<std::string> values;
  std::string joined;
  for (const auto& raw : text::split_lines(text)) {
    std::string_view line = text::trim(raw);
    if (!line.empty() && line.back() == '\\') {
      joined += std::string(line.substr(0, line.size() - 1)) + " ";
      continue;
    }
    joined += line;
    std::string_view full = joined;
    // The '=' must follow the key directly, or "ExecStartPre=" would pass for "ExecStart".
    if (full.starts_with(key) && full.size() > key.size() && full[key.size()] == '=')
      values.emplace_back(text::trim(full.substr(key.size() + 1)));
    joined.clear();
  }
  return values;
}

// An unreadable file counts as empty text, so its unit is still listed, with an empty command.
std::string read_unit(const fs::path& file) {
  auto text = read_file(file);
  return text ? *text : std::string();
}

// What a unit runs: a service's ExecStart lines; for a timer, those of the
// service it starts (its Unit=, else the service of the same name).
std::string unit_command(const fs::path& dir, const std::string& name) {
  const std::string text = read_unit(dir / name);
  if (name.ends_with(".timer")) {
    auto units = unit_values(text, "Unit");
    // Without a Unit= line "backup.timer" leads to "backup.service"; with several, the last one
    // counts.
    std::string service =
        units.empty() ? name.substr(0, name.size() - std::string_view(".timer").size()) + ".service"
                      : units.back();
    // A slash could lead the lookup out of the unit folder.
    if (service.find('/') != std::string::npos) return {};
    return unit_command(dir, service);
  }
  // Two ExecStart lines, /bin/a and /bin/b, become "/bin/a ; /bin/b".
  std::string command;
  for (const auto& exec : unit_values(text, "ExecStart"))
    command += (command.empty() ? "" : " ; ") + exec;
  return command;
}

class UserTaskScheduler final : public TaskScheduler {
 public:
  explicit UserTaskScheduler(std::chrono::seconds limit) : limit_(limit) {}

  std::optional<std::string> query() override {
    // Units are read from the user's unit folder itself, so no session bus
    // is needed to see them; the cron jobs come from `crontab -l`.
    std::vector<std::string> units;
    const auto dir = user_unit_dir();
    std::error_code ec;
    if (dir && fs::is_directory(*dir, ec)) {
      for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sec;
        // The entry itself is examined, not its target, so a unit that is a symbolic link is
        // listed too.
        if (is_unit_file_name(name) && !fs::is_directory(it->symlink_status(sec)))
          units.push_back(name);
      }
      // Directory order is unspecified; sorting keeps the listing the same from call to call.
      std::sort(units.begin(), units.end());
    }
    auto jobs = run_tool("crontab", {"-l"}, limit_);
    // One source is enough. A crontab tool that starts but fails just adds no rows.
    if (!dir && !jobs.started) return std::nullopt;
    std::string csv = "\"TaskName\",\"Next Run Time\",\"Status\",\"Task To Run\"\n";
    for (const auto& name : units)
      csv += csv_quoted(name) + ",\"N/A\",\"Ready\"," + csv_quoted(unit_command(*dir, name)) + "\n";
    if (jobs.success) {
      for (const auto& line : text::split_lines(jobs.out)) {
        if (!is_job_line(line)) continue;
        const std::string job(text::trim(line));
        // The trimmed line is both name and command; remove() finds the job again by comparing
        // against this same text.
        csv += csv_quoted(job) + ",\"N/A\",\"Ready\"," + csv_quoted(job) + "\n";
      }
    }
    return csv;
  }

  void remove(const std::string& name) override {
    // The order matters for a unit: it is disabled and stopped while its file still exists, and
    // the manager reloads only once the file and links are gone.
    if (names_unit(name)) {
      (void)run_tool("systemctl", {"--user", "disable", "--now", name}, limit_);
      // The definition goes too, as a deleted task's does, with the links
      // that enabled it; only the user's own folder, links removed as links.
      if (auto dir = user_unit_dir();
          dir && name.find('/') == std::string::npos && name != "." && name != "..") {
        std::error_code ec;
        const fs::path file = *dir / name;
        // fs::remove would also delete an empty directory, hence the test. For a symbolic link
        // only the link goes, not its target.
        if (!fs::is_directory(fs::symlink_status(file, ec))) fs::remove(file, ec);
        for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
          std::error_code sec;
          // A `.wants` entry that is itself a link is not entered, and inside a real one only a
          // link of this name is deleted.
          if (it->path().extension() == ".wants" && fs::is_directory(it->symlink_status(sec)) &&
              fs::is_symlink(fs::symlink_status(it->path() / name, sec)))
            fs::remove(it->path() / name, sec);
        }
      }
      (void)run_tool("systemctl", {"--user", "daemon-reload"}, limit_);
      return;
    }
    auto jobs = run_tool("crontab", {"-l"}, limit_);
    // Going on without a listing would replace the whole crontab with an empty one.
    if (!jobs.success) return;
    std::string kept;
    bool removed = false;
    for (const auto& line : text::split_lines(jobs.out)) {
      // Identical job lines share one name, so all of them go. Comments and settings are kept,
      // even if their text equals the name.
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
    // An inner quote is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::unique_ptr<TaskScheduler> user_task_scheduler(std::chrono::seconds limit) {
  return std::make_unique<UserTaskScheduler>(limit);
}

}  // namespace tw::host
