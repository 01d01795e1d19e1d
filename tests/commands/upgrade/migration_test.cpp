// The old-layout migration against fixture installations: its events, lines
// and what stays on disk.
#include "commands/upgrade/migration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/commands/deploy/install_test_support.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/files.h"
#include "tests/fakes/plain_user.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::upgrade {
namespace {

namespace fs = std::filesystem;
using fakes::write_text;
using install_testing::TimedApp;

// An install folder under a HOME of its own, whose install record points at it.
struct Installation {
  // Comes first because the members below are built from it in order of declaration.
  fakes::TempDir home;
  fakes::EnvGuard home_env{"HOME", home.path().string()};
  fs::path install_dir = home / "apps" / "tw";
  fs::path tools = install_dir / "tools";
  // The old and the standard layout share the prefix tools/tidewick: the old one sits in package,
  // the standard one under node_modules. Both can therefore exist at once, and removing the old
  // folder must not touch the entry.
  fs::path old_folder = tools / "tidewick" / "package";
  fs::path entry = tools / "tidewick/node_modules/tidewick/tidewick.mjs";

  Installation() { record(install_dir); }
  // Calling it again overwrites the record, which lets a test point discovery at another
  // installation while the files here stay.
  void record(const fs::path& dir) {
    write_text(home / ".tidewick/install_config.json",
               json::Value{{"install_path", dir.string()}}.dump());
  }
  void old_layout() {
    write_text(old_folder / "tidewick.mjs", "// old\n");
    write_text(old_folder / "package.json", R"({"version":"2026.1.4"})");
  }
  // Writes the entry and its package.json together; the version is the one compared with the
  // expected version.
  void standard(const std::string& version) {
    write_text(entry, "// new\n");
    write_text(entry.parent_path() / "package.json", R"({"version":")" + version + R"("})");
  }
};

// The outcome of each "cn:migration-event", in order.
std::vector<std::string> outcomes(const TimedApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.events(kMigrationEvent))
    out.push_back(e.payload["outcome"]);
  return out;
}

// Gives an empty text when no event was sent, so a missing event shows as a failed comparison.
std::string last_detail(const TimedApp& app) {
  auto events = app.events(kMigrationEvent);
  return events.empty() ? "" : events.back().payload["detail"].get<std::string>();
}

TEST(Migration, FreshStandardInstallNeedsNothing) {
  Installation inst;
  inst.standard("2026.1.6");
  TimedApp app;
  // Without an old folder the outcome is a lone not_needed; the attempt event comes only when
  // there is something to migrate.
  migrate_old_layout(app, inst.tools, "2026.1.6");
  EXPECT_EQ(outcomes(app), std::vector<std::string>{"not_needed"});
  EXPECT_TRUE(app.log_lines().empty());
  // The payload's members in sorted order, detail first.
  TimedApp raw_app;
  // Uses a second app so that its first event is the one reported here. The payload is compared as
  // text, which fixes the member order too.
  report_migration_outcome(raw_app, MigrationOutcome::NotNeeded, "无旧 package/ 布局");
  EXPECT_EQ(raw_app.events(kMigrationEvent).at(0).payload.dump(),
            R"({"detail":"无旧 package/ 布局","outcome":"not_needed"})");
}

TEST(Migration, StandardLayoutMustBeCompleteAndCurrent) {
  {
    Installation inst;
    inst.old_layout();
    TimedApp app;
    migrate_old_layout(app, inst.tools, "2026.1.6");
    EXPECT_EQ(outcomes(app), (std::vector<std::string>{"attempt", "skipped"}));
    // The detail names the full path of the missing entry. Deleting the old folder now would leave
    // the installation with no entry at all.
    EXPECT_EQ(last_detail(app), "标准布局入口缺失（" + inst.entry.string() + "），保留旧 package/");
    EXPECT_TRUE(app.logged("[迁移] ⚠️ 标准布局入口缺失"));
    EXPECT_TRUE(fs::exists(inst.old_folder / "tidewick.mjs"));
  }
  {
    Installation inst;
    inst.old_layout();
    // The entry exists this time, but 2026.1.5 is not the expected 2026.1.6, so the old folder is
    // kept for this reason alone.
    inst.standard("2026.1.5");
    TimedApp app;
    migrate_old_layout(app, inst.tools, "2026.1.6");
    EXPECT_EQ(outcomes(app), (std::vector<std::string>{"attempt", "skipped"}));
    EXPECT_EQ(last_detail(app),
              "标准布局版本不匹配（local=Some(\"2026.1.5\"), expected=2026.1.6），保留旧 package/");
    EXPECT_TRUE(fs::exists(inst.old_folder));
  }
}

TEST(Migration, OldFolderGoesWhenDiscoveryFindsTheStandardEntry) {
  Installation inst;
  inst.old_layout();
  inst.standard("2026.1.6");
  // Write-protected content does not stop the removal, for a plain user as
  // for root (who would pass over the permission bits).
  fs::permissions(inst.old_folder / "package.json", fs::perms::owner_read);
  // Without write permission on the folder, a plain user cannot delete what is in it until the
  // permission is given back, so the removal has to deal with that itself.
  fs::permissions(inst.old_folder, fs::perms::owner_read | fs::perms::owner_exec);
  TimedApp app;
  // The whole migration runs inside the helper, and its result is asserted so that a run that did
  // not take place cannot pass.
  ASSERT_TRUE(fakes::run_as_plain_user([&] { migrate_old_layout(app, inst.tools, "2026.1.6"); }));
  EXPECT_EQ(outcomes(app), (std::vector<std::string>{"attempt", "completed"}));
  EXPECT_EQ(last_detail(app), "旧 package/ 已删除，discovery 命中标准布局");
  EXPECT_FALSE(fs::exists(inst.old_folder));
  EXPECT_EQ(app.log_lines().back(),
            "[迁移] ✅ 旧 package/ 已删除，discovery 已命中标准布局，迁移完成");
}

// The npm prefix `tidewick` is a link to a folder outside the installation:
// its `package` is not the installation's to delete.
TEST(Migration, NothingIsRemovedThroughALinkLeadingOutOfTheTools) {
  Installation inst;
  const fs::path outside = inst.home / "projects/prefix";
  write_text(outside / "package/tidewick.mjs", "// someone's own\n");
  // The layout behind the link is complete and current, so the missing-entry and version checks
  // would both pass. Only the link is left as a reason to refuse.
  write_text(outside / "node_modules/tidewick/tidewick.mjs", "// new\n");
  write_text(outside / "node_modules/tidewick/package.json", R"({"version":"2026.1.6"})");
  fs::create_directories(inst.tools);
  // From here on tools/tidewick/package leads to the outside folder, although the path looks as if
  // it lay within the tools.
  fs::create_directory_symlink(outside, inst.tools / "tidewick");
  TimedApp app;
  migrate_old_layout(app, inst.tools, "2026.1.6");
  // Refusing counts as failed, not skipped: the checks on the standard layout were met and the
  // removal was not carried out.
  EXPECT_EQ(outcomes(app), (std::vector<std::string>{"attempt", "failed"}));
  EXPECT_TRUE(fs::exists(outside / "package/tidewick.mjs"));
}

TEST(Migration, AnomalyAndFailureKeepTheUpgradeGoing) {
  {
    // The install record points at another installation whose entry exists.
    Installation inst;
    inst.old_layout();
    inst.standard("2026.1.6");
    const fs::path other = inst.home / "other";
    write_text(other / "tools/tidewick/package/tidewick.mjs", "// other\n");
    // The files under the tools pass every check, but discovery follows the record to the other
    // installation and finds the entry there, not the standard one here.
    inst.record(other);
    TimedApp app;
    migrate_old_layout(app, inst.tools, "2026.1.6");
    EXPECT_EQ(outcomes(app), (std::vector<std::string>{"attempt", "anomaly"}));
    EXPECT_EQ(last_detail(app),
              "旧 package/ 已删除但 discovery 未命中标准布局（异常，请检查环境）");
    // Discovery is asked after the removal, so an anomaly does not bring the old folder back.
    EXPECT_FALSE(fs::exists(inst.old_folder));
  }
  {
    Installation inst;
    inst.old_layout();
    inst.standard("2026.1.6");
    TimedApp app;
    MigrationHooks hooks;
    // Replaces the removal with one that reports failure and touches nothing, so the outcome does
    // not depend on permissions or on who runs the test.
    hooks.remove_dir = [](const fs::path&) { return false; };
    migrate_old_layout(app, inst.tools, "2026.1.6", hooks);
    // The failure is told through the event alone: the call returns normally, and the old folder
    // is still there for a later attempt.
    EXPECT_EQ(outcomes(app), (std::vector<std::string>{"attempt", "failed"}));
    EXPECT_EQ(last_detail(app),
              "删除旧 package/ 失败，保留旧环境待下次重试（" + inst.old_folder.string() + "）");
    EXPECT_TRUE(fs::exists(inst.old_folder));
  }
}

}  // namespace
}  // namespace tw::commands::upgrade
