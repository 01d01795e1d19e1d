// Temporary files that a killed job leaves behind are swept; the ones a live
// job holds are not.
#include "platform/host/held_temp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/atomic_file.h"
#include "platform/host/private_temp.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace tw::host {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the names are sorted to let a whole listing be
// compared at once; one extra or missing entry then fails the test. Subfolders are named but not
// entered.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Each entry that must survive differs from a stale one in a single respect, such as its length,
// its letter case, being a link or being held, so a failure shows which rule was lost.
TEST(HeldTemp, SweepTakesWhatNobodyHoldsAndNothingElse) {
  fakes::TempDir dir;
  // The pattern is a prefix and a suffix, here empty, around a varying part. The stale names below
  // carry twelve lower-case hex digits there.
  const TempPattern pattern{".cfg.tmp-", ""};
  // What killed writers leave: our name, no holder.
  fakes::write_text(dir / ".cfg.tmp-0123456789ab", "half");
  // The folder has content, so removing it takes a recursive delete.
  fs::create_directories(dir / ".cfg.tmp-ba9876543210" / "inner");
  // Not ours: other names, a link wearing our name (and what it points to).
  fakes::write_text(dir / ".cfg.tmp-0123", "too short");
  fakes::write_text(dir / ".cfg.tmp-0123456789AB", "upper case");
  fakes::write_text(dir / "cfg", "the file itself");
  fakes::write_text(dir / "elsewhere.txt", "a link target");
  // The twelve letters fit the pattern, so only the fact that this is a link keeps it from being
  // swept.
  fs::create_symlink(dir / "elsewhere.txt", dir / ".cfg.tmp-aaaaaaaaaaaa");

  // The holders stay in scope during the sweep; letting one go earlier would remove its entry and
  // spoil the comparison.
  auto live = create_held_file(dir.path(), pattern, 0600);
  ASSERT_TRUE(live) << live.error().text;
  auto live_dir = create_held_dir(dir.path(), pattern);
  ASSERT_TRUE(live_dir) << live_dir.error().text;
  // The live file's name fits the pattern too, so the name cannot be what protects it from the
  // sweep, only the hold.
  EXPECT_TRUE(pattern.matches(live->path().filename().string()));
  EXPECT_NE(live->path(), live_dir->path());

  sweep_stale_temps(dir.path(), [&](std::string_view n) { return pattern.matches(n); });
  std::vector<std::string> expected = {".cfg.tmp-0123",
                                       ".cfg.tmp-0123456789AB",
                                       ".cfg.tmp-aaaaaaaaaaaa",
                                       live->path().filename().string(),
                                       live_dir->path().filename().string(),
                                       "cfg",
                                       "elsewhere.txt"};
  // The held names are generated, so their place in the order is not known in advance and this
  // list must be sorted as well.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);

  // A holder that ends removes its own entry.
  const fs::path held = live->path();
  *live = HeldTemp();
  // The path was copied before the assignment, since the holder no longer stands for that file
  // once it is replaced by an empty one.
  EXPECT_FALSE(fs::exists(held));
}

TEST(HeldTemp, AtomicWriteClearsWhatAKilledWriteOfTheSameFileLeft) {
  fakes::TempDir dir;
  const fs::path target = dir / "settings.json";
  // The temporary name is built from the target's: a dot, settings.json, .tmp- and twelve digits.
  // That is how a write tells its own leftovers from those of other.json.
  fakes::write_text(dir / ".settings.json.tmp-00000000000a", "{\"half\":");
  fakes::write_text(dir / ".other.json.tmp-00000000000b", "another file's");
  // A write of the same file that is still running keeps its file.
  const TempPattern same{".settings.json.tmp-", ""};
  auto running = create_held_file(dir.path(), same, 0600);
  ASSERT_TRUE(running) << running.error().text;

  // No sweep is called here: the write itself must clear the stale file, and its own temporary
  // file must be gone afterwards too.
  ASSERT_TRUE(write_file_atomic(target, "{}", fs::perms(0600)).ok());
  EXPECT_EQ(fakes::slurp(target), "{}");
  std::vector<std::string> expected = {".other.json.tmp-00000000000b",
                                       running->path().filename().string(), "settings.json"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode but keeps setuid, setgid and sticky, so a stray
  // special bit would also fail the check.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(HeldTemp, PrivateTempFolderIsHeldAndReplacesKilledRuns) {
  fakes::TempDir dir;
  // Points the temporary folder at the test's own, so the sweep works on known entries and the
  // full listing below can be exact.
  fakes::EnvGuard tmp("TMPDIR", dir.path().string());
  fs::create_directories(dir / "tw_job-00000000000c" / "script");
  auto folder = make_private_temp_dir("tw_job-");
  ASSERT_TRUE(folder) << folder.error().text;
  EXPECT_EQ(folder->path().parent_path(), dir.path());
  // owner_all is 0700: nobody but the owner can enter the folder.
  EXPECT_EQ(fs::status(folder->path()).permissions(), fs::perms::owner_all);
  // The killed run's folder is gone; a second run beside this one keeps it.
  auto second = make_private_temp_dir("tw_job-");
  ASSERT_TRUE(second) << second.error().text;
  std::vector<std::string> expected = {folder->path().filename().string(),
                                       second->path().filename().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_TRUE(fs::exists(folder->path()));
  EXPECT_FALSE(fs::exists(dir / "tw_job-00000000000c"));
}

}  // namespace
}  // namespace tw::host
