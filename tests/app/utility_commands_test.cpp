/*
 * Tests the small commands for disks, the home folder, opening a folder and the clipboard. The
 * functions behind them get the operating system through interfaces, so fakes supply a fixed list
 * of disks and record what would have been opened or copied. Environment variables and one
 * temporary folder are the only real surroundings used. The last test goes the whole way through a
 * command table, while the others call the functions directly.
 */
#include "app/utility_commands.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "tests/fakes/env_guard.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"

namespace tw::app {
namespace {

// Gives back the list it was built with, in the same order, so the filtering and sorting seen in a
// result come from the function under test.
class FakeDisks final : public host::DiskLister {
 public:
  explicit FakeDisks(std::vector<host::DiskInfo> d) : disks_(std::move(d)) {}
  std::vector<host::DiskInfo> list() const override { return disks_; }

 private:
  std::vector<host::DiskInfo> disks_;
};

// Opens nothing and always reports success, so an error in a test comes from the checks made
// before the call.
class FakeOpener final : public host::Opener {
 public:
  Status open(const std::string& target) override {
    opened.push_back(target);
    return {};
  }
  std::vector<std::string> opened;
};

// A decimal gigabyte, so 50 GB appears in the JSON as 50000000000.
constexpr std::uint64_t GB = 1'000'000'000;

// Seven disks go in and three come out, ordered by free space: D with 50 GB, C with 10 GB and the
// folder mount with 2 GB. Two would have led the list but are dropped: the volume path with 90 GB
// free has no drive letter, and E with 60 GB is removable.
TEST(DiskInfo, WindowsFormKeepsFixedLetteredDrivesMostFreeFirst) {
  FakeDisks disks({{"C:\\", 100 * GB, 10 * GB, false},
                   {"D:\\", 200 * GB, 50 * GB, false},
                   {"E:\\", 64 * GB, 60 * GB, true},
                   {"c:\\", 1 * GB, 1 * GB, false},
                   {"\\\\?\\Volume{x}\\", 1 * GB, 90 * GB, false},
                   {"C:\\mnt\\data", 5 * GB, 2 * GB, false},
                   {"", 1, 1, false}});
  EXPECT_EQ(get_disk_info(disks, host::windows_profile()),
            R"([{"free_bytes":50000000000,"mount_point":"D:\\","total_bytes":200000000000},)"
            R"({"free_bytes":10000000000,"mount_point":"C:\\","total_bytes":100000000000},)"
            R"({"free_bytes":2000000000,"mount_point":"C:\\mnt\\data","total_bytes":5000000000}])");
}

// `/` and `/home` both have 5 bytes free and keep their order. `relative` has 9 and would come
// first, but its path does not start at the root.
TEST(DiskInfo, EqualFreeSpaceKeepsListOrderAndLinuxNeedsAbsolutePaths) {
  FakeDisks disks({{"/", 10, 5, false}, {"relative", 10, 9, false}, {"/home", 20, 5, false}});
  EXPECT_EQ(get_disk_info(disks, host::linux_profile()),
            R"([{"free_bytes":5,"mount_point":"/","total_bytes":10},)"
            R"({"free_bytes":5,"mount_point":"/home","total_bytes":20}])");
  // No disks give an empty array, not null or an error.
  EXPECT_EQ(get_disk_info(FakeDisks({}), host::linux_profile()), "[]");
}

TEST(DiskInfo, MountTableFilterAndEscapes) {
  // The source and the file system type are judged together.
  EXPECT_TRUE(host::is_listed_filesystem("/dev/sda1", "ext4"));
  EXPECT_TRUE(host::is_listed_filesystem("/dev/nvme0n1p2", "btrfs"));
  // A folder in memory (/tmp, a home of its own) may hold the install path.
  EXPECT_TRUE(host::is_listed_filesystem("tmpfs", "tmpfs"));
  // For `tmpfs` the source does not matter, unlike for `ext4` below.
  EXPECT_TRUE(host::is_listed_filesystem("none", "tmpfs"));
  // The source is a real device name throughout, so the refusal comes from the type alone.
  for (const char* fs :
       {"proc", "sysfs", "overlay", "squashfs", "nfs", "cifs", "iso9660", "devtmpfs", "ramfs"})
    EXPECT_FALSE(host::is_listed_filesystem("/dev/sda1", fs)) << fs;
  EXPECT_FALSE(host::is_listed_filesystem("none", "ext4"));
  // The mount table writes a space as a backslash and its octal code: 040 is 4 × 8 = 32, the space
  // character.
  EXPECT_EQ(host::unescape_mount_field("/media/my\\040disk"), "/media/my disk");
}

// Free space is what the user can still write: the blocks reserved for root
// (5 % of an ext4 volume by default) are not.
TEST(DiskInfo, FreeSpaceLeavesRootsReserveOut) {
  // Starts with all fields at zero, so the ones not set below have a defined value.
  struct statvfs st {};
  // The unit of the block counts below: 1000 blocks make 4096000 bytes in total.
  st.f_frsize = 4096;
  st.f_blocks = 1000;
  st.f_bfree = 300;
  // The count that must be used: 250 × 4096 = 1024000 bytes, where `f_bfree` would give 1228800.
  st.f_bavail = 250;
  const host::DiskInfo d = host::disk_of("/home", st);
  EXPECT_EQ(d.mount_point, "/home");
  EXPECT_EQ(d.total_bytes, 1000u * 4096);
  EXPECT_EQ(d.free_bytes, 250u * 4096);
  EXPECT_FALSE(d.removable);
}

// `HOME` is used whenever it is set, even to an empty text; `USERPROFILE` is asked only when
// `HOME` is unset, and with neither there is an error.
TEST(HomeDir, HomeWinsEvenWhenEmpty) {
  // Set from the start, so a wrong fallback in the first check would show up as this path.
  fakes::EnvGuard profile("USERPROFILE", "/from/profile");
  {
    fakes::EnvGuard home("HOME", "");
    EXPECT_EQ(get_home_dir().value(), "");
  }
  // Removes the variable, which is not the same as the empty value tested above.
  fakes::EnvGuard unset_home("HOME", std::nullopt);
  EXPECT_EQ(get_home_dir().value(), "/from/profile");
  fakes::EnvGuard unset_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(get_home_dir().error(), "Failed to get user home directory");
}

// A path that does not exist is refused with its name in the message and never reaches the opener;
// an existing one is passed on unchanged.
TEST(OpenDirectory, ChecksThePathBeforeHandingItOver) {
  fakes::TempDir dir;
  FakeOpener opener;
  auto missing = (dir.path() / "nope").string();
  EXPECT_EQ(open_directory(opener, missing).error(), "Directory does not exist: " + missing);
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_TRUE(open_directory(opener, dir.path().string()).ok());
  EXPECT_EQ(opener.opened, std::vector<std::string>{dir.path().string()});
}

// Stands in for the shell: events are dropped, and each clipboard text is kept in order, so the
// number of writes can be checked too.
class ClipboardApp final : public AppHandle {
 public:
  void emit(std::string_view, std::string, std::string_view) override {}
  void set_clipboard_text(std::string text) override { written.push_back(std::move(text)); }
  std::vector<std::string> written;
};

TEST(WriteClipboardText, HandsTheTextToTheShellAndAnswersNull) {
  FakeDisks disks({});
  FakeOpener opener;
  cmd::CommandTable table;
  // The fakes go in by address. They are declared before the table and so are destroyed after it.
  register_utility_commands(table, {&disks, &host::linux_profile(), &opener});
  ClipboardApp app;
  // This command needs only the app handle; being synchronous, it runs without a runtime.
  cmd::Context ctx{&app, nullptr, nullptr};

  auto [call, answer] =
      fakes::make_call("write_clipboard_text", {{"text", "tidewick skills install 'a b'\n中"}});
  ASSERT_TRUE(table.dispatch(std::move(call), ctx));
  EXPECT_EQ(answer->wait().json, "null");
  EXPECT_EQ(app.written, std::vector<std::string>{"tidewick skills install 'a b'\n中"});

  // No text, no write.
  auto [bad, refused] = fakes::make_call("write_clipboard_text", {{"value", "x"}});
  ASSERT_TRUE(table.dispatch(std::move(bad), ctx));
  EXPECT_FALSE(refused->wait().ok);
  // Still the one write from the first call, so the refused call never got as far as the app.
  EXPECT_EQ(app.written.size(), 1u);
}

}  // namespace
}  // namespace tw::app
