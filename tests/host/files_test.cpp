// Whole-file reads that never wait on or swallow what is not a plain file,
// and whole-file writes that keep a symbolic link and make private files private.
#include "platform/host/files.h"

#include <gtest/gtest.h>

#include "platform/host/atomic_file.h"
#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace tw::host {
namespace {

namespace fs = std::filesystem;
using fakes::mode_of;
using fakes::slurp;
using fakes::write_text;

// The limit is inclusive: the ten-byte file passes a limit of 10, while 9 is an error and not a
// shortened text.
TEST(ReadFile, OnlyRegularFilesUpToTheLimit) {
  fakes::TempDir dir;
  write_text(dir / "ten", "0123456789");
  EXPECT_EQ(read_file(dir / "ten", 10).value_or("?"), "0123456789");
  auto big = read_file(dir / "ten", 9);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, "larger than 9 bytes");
  // not_found is reserved for a path where nothing exists, so a file that is there but too large
  // must leave it false.
  EXPECT_FALSE(big.error().not_found);
  EXPECT_EQ(read_file(dir / "ten").value_or("?"), "0123456789") << "16 MiB by default";

  auto missing = read_file(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found);
  auto folder = read_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text, "Is a directory (os error 21)");

  // Declared outside the lambda so that the outcome can be inspected after the helper returns; it
  // stays empty if the read never finished.
  std::optional<Result<std::string, FileError>> from_fifo;
  EXPECT_TRUE(fakes::returns_on_a_fifo(dir / "fifo", [&] { from_fifo = read_file(dir / "fifo"); }))
      << "a FIFO without a writer must not be waited on";
  // Checks first that a result was stored and then that it is an error, because the next line
  // dereferences both.
  ASSERT_TRUE(from_fifo && !*from_fifo);
  EXPECT_EQ(from_fifo->error().text, "not a regular file");

  // Files that report no size (/proc) are still read whole and still capped.
  EXPECT_FALSE(read_file("/proc/self/status").value_or("").empty());
  // The status text is longer than 8 bytes, so a cap checked only against the reported size of
  // zero would wrongly let it through.
  EXPECT_FALSE(read_file("/proc/self/status", 8));
}

TEST(AtomicWrite, ALinkStaysALinkAndItsTargetIsReplaced) {
  fakes::TempDir dir;
  write_text(dir / "dotfiles" / "settings.json", "old");
  // 0640 is neither the usual 0644 nor the private 0600, so finding it again after the write shows
  // that the old file's mode was carried over.
  fs::permissions(dir / "dotfiles" / "settings.json", fs::perms(0640));
  fs::create_directories(dir / "home");
  // The relative target counts from the link's own folder, home, and not from the folder the test
  // runs in.
  fs::create_symlink("../dotfiles/settings.json", dir / "home" / "relative.json");
  // Two links now lead to the file: chain.json to relative.json to settings.json. A write that
  // followed only one would replace relative.json with a plain file.
  fs::create_symlink(dir / "home" / "relative.json", dir / "home" / "chain.json");

  ASSERT_TRUE(write_file_atomic(dir / "home" / "chain.json", "new").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "chain.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "relative.json"));
  EXPECT_EQ(slurp(dir / "dotfiles" / "settings.json"), "new");
  EXPECT_EQ(mode_of(dir / "dotfiles" / "settings.json"), 0640u) << "a shared file keeps its mode";

  // A link whose file does not exist yet: the file is created where it points.
  fs::create_symlink(dir / "dotfiles" / "later.json", dir / "home" / "dangling.json");
  ASSERT_TRUE(write_private_file_atomic(dir / "home" / "dangling.json", "made").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "dangling.json"));
  EXPECT_EQ(slurp(dir / "dotfiles" / "later.json"), "made");

  // Everything put into home so far is a link, so an entry of another kind would be a leftover of
  // one of the two writes.
  for (const auto& e : fs::directory_iterator(dir / "home"))
    EXPECT_TRUE(fs::is_symlink(e.path())) << "no temporary file beside the links: " << e.path();

  // This link points to itself and has no final target, so the write has to fail instead of
  // following it forever.
  fs::create_symlink("loop", dir / "home" / "loop");
  EXPECT_FALSE(write_file_atomic(dir / "home" / "loop", "x").ok());
}

TEST(AtomicWrite, PrivateFilesAndFoldersAreNarrowedWhenTheyExist) {
  fakes::TempDir dir;
  const fs::path folder = dir / "conf";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0755));
  write_text(folder / "secret.json", "{}");
  fs::permissions(folder / "secret.json", fs::perms(0644));

  // Both entries already exist with wider modes, 0755 and 0644, so the narrow modes below can only
  // come from these two calls.
  ASSERT_TRUE(make_private_directories(folder).ok());
  ASSERT_TRUE(write_private_file_atomic(folder / "secret.json", "{\"token\":1}").ok());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "secret.json"), 0600u);
  EXPECT_EQ(slurp(folder / "secret.json"), "{\"token\":1}");

  ASSERT_TRUE(make_private_directories(dir / "new" / "deep").ok());
  EXPECT_EQ(mode_of(dir / "new" / "deep"), 0700u);
}

}  // namespace
}  // namespace tw::host
