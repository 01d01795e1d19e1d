// The user's scheduled jobs through stand-ins for `systemctl` and `crontab`
// on the program's PATH: the listing in the scheduler's CSV form, a unit
// disabled and its file deleted, a job line taken out of the crontab.
#include "platform/host/task_scheduler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/process.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace tw::host {
namespace {

namespace fs = std::filesystem;
using fakes::slurp;
using fakes::write_text;

void write_program(const fs::path& p, const std::string& body) {
  write_text(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms(0755));
}

class TaskSchedulerTest : public ::testing::Test {
 protected:
  // All members are initialised before this body runs, so dir and bin can be used here although
  // they are declared further down.
  TaskSchedulerTest() {
    // Logs the arguments of each call and prints output only for list-unit-files; other calls
    // succeed silently.
    write_program(
        bin / "systemctl",
        "echo \"$@\" >> '" + (dir / "systemctl.log").string() +
            "'\n"
            "case \"$*\" in *list-unit-files*) "
            "printf 'tidewick-gateway.service enabled enabled\\ndbus.service static -\\n';; "
            "esac\n");
    // With -l it prints the table, or exits with 1 when there is none. Otherwise it copies the
    // file named by its first argument over the table, and a lone - makes cat read standard input.
    write_program(bin / "crontab",
                  "table='" + (dir / "table").string() +
                      "'\n"
                      "if [ \"$1\" = -l ]; then [ -f \"$table\" ] || exit 1; cat \"$table\"; "
                      "else cat \"$1\" > \"$table\"; fi\n");
    set_process_path(bin.string() + ":/usr/bin:/bin");
  }
  ~TaskSchedulerTest() override { set_process_path(std::nullopt); }

  // dir has to come first: bin and config are both initialised from it.
  fakes::TempDir dir;
  fs::path bin = dir / "bin";
  fakes::EnvGuard config{"XDG_CONFIG_HOME", (dir / "config").string()};
};

TEST_F(TaskSchedulerTest, ListsUnitsAndJobLinesWithTheirCommandsAndRemovesEachKind) {
  // Only the last two lines are jobs; the comment and the variable assignment must not show up as
  // tasks.
  write_text(dir / "table",
             "# nightly\nMAILTO=me@example.com\n0 3 * * 1,5 tidewick backup \"a\"\n"
             "@reboot /usr/bin/other\n");
  const fs::path units = dir / "config/systemd/user";
  // The command runs over two lines. The listing joins them with two spaces before gateway, so the
  // second line's indentation is not kept in full.
  write_text(units / "tidewick-gateway.service",
             "[Service]\nExecStart=/opt/node /opt/tidewick.mjs \\\n  gateway --port 1\n");
  // A timer has no command of its own; the listing shows that of the service with the same base
  // name.
  write_text(units / "my-tidewick-notes-sync.timer", "[Timer]\nOnCalendar=daily\n");
  write_text(units / "my-tidewick-notes-sync.service",
             "[Service]\nExecStart=/usr/bin/rsync -a x y\n");
  write_text(units / "notes.txt", "not a unit");
  fs::create_directories(units / "default.target.wants");
  fs::create_symlink(units / "tidewick-gateway.service",
                     units / "default.target.wants/tidewick-gateway.service");
  auto scheduler = user_task_scheduler();
  // Rows follow the files in the unit folder: dbus.service, which only systemctl reports, gets
  // none. A crontab job has no name, so its whole line serves as both name and command, with inner
  // quotes doubled for CSV.
  EXPECT_EQ(scheduler->query(),
            "\"TaskName\",\"Next Run Time\",\"Status\",\"Task To Run\"\n"
            "\"my-tidewick-notes-sync.service\",\"N/A\",\"Ready\",\"/usr/bin/rsync -a x y\"\n"
            "\"my-tidewick-notes-sync.timer\",\"N/A\",\"Ready\",\"/usr/bin/rsync -a x y\"\n"
            "\"tidewick-gateway.service\",\"N/A\",\"Ready\",\"/opt/node /opt/tidewick.mjs  "
            "gateway --port 1\"\n"
            "\"0 3 * * 1,5 tidewick backup \"\"a\"\"\",\"N/A\",\"Ready\",\"0 3 * * 1,5 tidewick "
            "backup \"\"a\"\"\"\n"
            "\"@reboot /usr/bin/other\",\"N/A\",\"Ready\",\"@reboot /usr/bin/other\"\n");

  scheduler->remove("tidewick-gateway.service");
  EXPECT_FALSE(fs::exists(units / "tidewick-gateway.service"));
  // symlink_status does not follow the link. A plain exists would call a dangling link absent and
  // miss one left behind.
  EXPECT_FALSE(
      fs::exists(fs::symlink_status(units / "default.target.wants/tidewick-gateway.service")));
  EXPECT_TRUE(fs::exists(units / "my-tidewick-notes-sync.timer"));
  // The two log lines are searched as one string, so the reload must come directly after the
  // disable.
  EXPECT_NE(slurp(dir / "systemctl.log")
                .find("--user disable --now tidewick-gateway.service\n--user daemon-reload\n"),
            std::string::npos);

  // The name is passed with its plain quotes, not in the doubled form of the CSV.
  scheduler->remove("0 3 * * 1,5 tidewick backup \"a\"");
  EXPECT_EQ(slurp(dir / "table"), "# nightly\nMAILTO=me@example.com\n@reboot /usr/bin/other\n");
}

TEST_F(TaskSchedulerTest, MissingToolsAndFoldersMeanNoListing) {
  auto scheduler = user_task_scheduler();
  // No unit folder, an empty crontab: a listing without tasks.
  EXPECT_EQ(scheduler->query(), "\"TaskName\",\"Next Run Time\",\"Status\",\"Task To Run\"\n");
  // The same scheduler is queried again, so tools and folders must be looked up at each query, not
  // once at creation.
  set_process_path((dir / "nothing").string());
  // Both variables must be relative, because the configuration folder falls back to HOME.
  fakes::EnvGuard no_config("XDG_CONFIG_HOME", "relative");
  fakes::EnvGuard no_home("HOME", "relative");
  // No value means that nothing could be asked, unlike the bare header above, which means there
  // are no tasks.
  EXPECT_EQ(scheduler->query(), std::nullopt);
}

}  // namespace
}  // namespace tw::host
