// The unpacker's own rules, whoever builds on them: damaged data, size limits,
// folders left by a killed unpack, and placing with merge and undo.
#include "commands/deploy/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/commands/deploy/install_test_support.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fixtures/archive_writer.h"

namespace tw::commands::deploy {
namespace {

namespace fs = std::filesystem;
using fixtures::ArchiveEntry;
using fixtures::ArchiveFormat;
using install_testing::names_in;
using install_testing::slurp;
using install_testing::write_text;

// Bytes that do not compress away, so that a changed byte lands in real data.
std::string noise(std::size_t size) {
  std::string s(size, '\0');
  // The seed is fixed, so the bytes and the damage done to them are the same in every run. It must
  // not be zero: shifting and XOR would then give zeros forever.
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    // The left shifts drop high bits, which is well defined because `x` is unsigned.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Works on its own copy, so the intact archive can be damaged again elsewhere. `at` throws for a
// position past the end instead of writing outside the string.
std::string flip_at(std::string bytes, std::size_t at) {
  // XOR with one set bit changes the byte whatever its value was; writing a fixed byte could leave
  // it as it was.
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x40);
  return bytes;
}

// Archives are written below "in" and unpacked into "target", so listing the target shows only
// what the unpacker or the test itself put there.
class ArchiveTest : public ::testing::Test {
 protected:
  fs::path write_bytes(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / "in" / name;
    write_text(p, bytes);
    return p;
  }
  std::string archive_bytes(ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
    // One file name serves every format; the bytes are read back before the next call overwrites
    // it.
    const fs::path p = dir / "in" / "whole";
    fs::create_directories(p.parent_path());
    fixtures::write_archive(p, format, entries);
    return slurp(p);
  }

  // `dir` has to stay above `target`, whose initialiser uses it: members are initialised in the
  // order of declaration.
  fakes::TempDir dir;
  fs::path target = dir / "target";
  void SetUp() override { fs::create_directories(target); }
};

TEST_F(ArchiveTest, DamagedArchivesFailAndLeaveNothing) {
  const std::string data = noise(8000);
  const std::vector<ArchiveEntry> two = {ArchiveEntry::file("pkg/a.bin", data),
                                         ArchiveEntry::file("pkg/b.bin", data)};
  // The plain tar is kept so that it can be damaged before compression. The gzip layer around it
  // is then valid, and the error has to come from the tar reader.
  const std::string tar = fixtures::tar_bytes(two);
  // A tar header begins with the member's name, so finding the name gives the offset of the second
  // header.
  const std::size_t second_header = tar.find("pkg/b.bin");
  const std::string tgz = archive_bytes(ArchiveFormat::TarGz, two);
  const std::string txz = archive_bytes(ArchiveFormat::TarXz, two);
  const std::string tzst = archive_bytes(ArchiveFormat::TarZst, two);
  // Stored without compression, so the file data appears in the zip as it is and `zip.find(data)`
  // can locate it.
  const std::string zip = archive_bytes(ArchiveFormat::ZipStored, two);

  auto compressed = [&](const std::string& name, const std::string& tar_stream) {
    const fs::path p = dir / "in" / name;
    fixtures::write_compressed(p, ArchiveFormat::TarGz, tar_stream);
    return p;
  };
  struct Case {
    const char* what;
    fs::path archive;
    ArchiveKind kind;
    std::string error;  // a part of the expected text
  };
  // The header flip changes a letter of the name, so the header no longer fits its checksum. The
  // cut member keeps its 512-byte header and 3000 of its 8000 bytes. A gzip stream ends with four
  // checksum bytes and four length bytes, so the sixth byte from the end is in the checksum. For a
  // change in the middle, the message depends on where it lands, so only its beginning is
  // expected.
  const Case cases[] = {
      {"zip entry with a wrong CRC", write_bytes("crc.zip", flip_at(zip, zip.find(data) + 100)),
       ArchiveKind::Zip, "Failed to extract zip: ZIP bad CRC"},
      {"tar header with a wrong checksum",
       compressed("hdr.tar.gz", flip_at(tar, second_header + 1)), ArchiveKind::TarGz,
       "Failed to extract tar.gz: Damaged tar archive"},
      {"tar member cut short", compressed("cut.tar.gz", tar.substr(0, second_header + 512 + 3000)),
       ArchiveKind::TarGz, "Failed to extract tar.gz: Truncated tar archive"},
      {"gzip cut short", write_bytes("cut2.tar.gz", tgz.substr(0, tgz.size() / 2)),
       ArchiveKind::TarGz, "Failed to extract tar.gz: gzip: unexpected end of data"},
      {"gzip checksum", write_bytes("sum.tar.gz", flip_at(tgz, tgz.size() - 6)), ArchiveKind::TarGz,
       "Failed to extract tar.gz: gzip: incorrect data check"},
      {"gzip data changed", write_bytes("data.tar.gz", flip_at(tgz, tgz.size() / 2)),
       ArchiveKind::TarGz, "Failed to extract tar.gz: gzip: "},
      {"xz cut short", write_bytes("cut.tar.xz", txz.substr(0, txz.size() - 20)),
       ArchiveKind::TarXz, "Failed to extract tar.xz: xz: "},
      {"zstd cut short", write_bytes("cut.tar.zst", tzst.substr(0, tzst.size() - 20)),
       ArchiveKind::TarZst, "Failed to extract tar.zst: zstd: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto staged = unpack_archive(c.archive, c.kind, target);
    EXPECT_FALSE(staged);
    // There is no error text to read when the unpack wrongly succeeds, so the remaining cases go
    // on.
    if (staged) continue;
    EXPECT_NE(staged.error().find(c.error), std::string::npos) << staged.error();
    // Several archives break only after the first member, so files already written must be removed
    // too.
    EXPECT_TRUE(names_in(target).empty());
  }
  // The same archives undamaged unpack.
  for (auto [name, bytes, kind] : {std::tuple{"ok.tar.gz", tgz, ArchiveKind::TarGz},
                                   std::tuple{"ok.tar.xz", txz, ArchiveKind::TarXz},
                                   std::tuple{"ok.tar.zst", tzst, ArchiveKind::TarZst},
                                   std::tuple{"ok.zip", zip, ArchiveKind::Zip}}) {
    SCOPED_TRACE(name);
    // Guards against the cases above failing for some other reason, such as a format that never
    // unpacks.
    auto staged = unpack_archive(write_bytes(name, bytes), kind, target);
    ASSERT_TRUE(staged) << staged.error();
    // Nothing has been placed yet, so the files are looked up in the staging folder and not in the
    // target itself.
    EXPECT_EQ(slurp(staged->staging() / "pkg/b.bin"), data);
  }
}

TEST_F(ArchiveTest, SizesAreCheckedAgainstFreeSpaceAndACap) {
  const fs::path archive = dir / "in" / "two.tar.gz";
  fs::create_directories(archive.parent_path());
  fixtures::write_archive(archive, ArchiveFormat::TarGz,
                          {ArchiveEntry::file("pkg/a.bin", std::string(600, 'a')),
                           ArchiveEntry::file("pkg/b.bin", std::string(600, 'b'))});
  // Free space is asked through a function, which lets the test name any amount without filling a
  // disk. `free` is captured by value because the function is called after this lambda has
  // returned.
  auto limits_with = [](std::uint64_t free, std::uint64_t keep_free, std::uint64_t cap) {
    UnpackLimits limits;
    limits.free_space = [free](const fs::path&) { return std::optional<std::uint64_t>(free); };
    limits.keep_free_bytes = keep_free;
    limits.max_total_bytes = cap;
    return limits;
  };
  struct Case {
    const char* what;
    UnpackLimits limits;
    const char* error;  // none: it fits
  };
  // The two files hold 600 bytes each, 1200 together. Exactly 1200 free and a cap of 1200 still
  // fit; 1199 free is one byte short. With 1300 free and 200 to be kept, only 1100 are usable. The
  // cap of 1000 lets the first file through, so the sum has to be checked and not each file alone.
  const Case cases[] = {
      {"fits", limits_with(1200, 0, 1200), nullptr},
      {"too little free space", limits_with(1199, 0, 1 << 20), "not enough free space"},
      {"free space kept free", limits_with(1300, 200, 1 << 20), "not enough free space"},
      {"over the cap", limits_with(1 << 20, 0, 1000), "exceeds the limit of 1000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto staged = unpack_archive(archive, ArchiveKind::TarGz, target, c.limits);
    if (!c.error) {
      EXPECT_TRUE(staged) << staged.error();
      continue;
    }
    ASSERT_FALSE(staged);
    EXPECT_NE(staged.error().find(c.error), std::string::npos) << staged.error();
    // Running out of room must clean up as thoroughly as damaged data does.
    EXPECT_TRUE(names_in(target).empty());
  }
}

TEST_F(ArchiveTest, FoldersOfAKilledUnpackGoAndThoseInUseStay) {
  const fs::path archive = dir / "in" / "one.tar.gz";
  fs::create_directories(archive.parent_path());
  fixtures::write_archive(archive, ArchiveFormat::TarGz, {ArchiveEntry::file("pkg/a.txt", "a")});
  // Twelve hex digits after the prefix mark a folder as the unpacker's own, so this leftover may
  // be deleted. "notours" shares the prefix but not the form and has to stay.
  write_text(target / ".tw-unpack-00000000000a" / "pkg" / "half.txt", "left by a killed unpack");
  write_text(target / ".tw-unpack-notours" / "x", "not our name");
  // `other` stays alive until the test ends, so its folder counts as in use during the second
  // unpack.
  auto other = unpack_archive(archive, ArchiveKind::TarGz, target);  // still at work
  ASSERT_TRUE(other) << other.error();

  auto staged = unpack_archive(archive, ArchiveKind::TarGz, target);
  ASSERT_TRUE(staged) << staged.error();
  // The staging names are not known beforehand and are taken from the objects, then sorted to
  // match the listing. The leftover folder is absent from the list.
  std::vector<std::string> expected = {".tw-unpack-notours", other->staging().filename().string(),
                                       staged->staging().filename().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(target), expected);
  // Its own staging folder goes with it.
  { auto done = std::move(*staged); }
  // The move hands the folder to `done`, which deletes it at the end of its block. "notours" and
  // the folder of `other` remain.
  EXPECT_EQ(names_in(target).size(), 2u);
}

TEST_F(ArchiveTest, PlacingMergesAllowedFoldersAndUndoesAFailure) {
  // One file that the archive replaces and one it does not know: merging has to change the first
  // and keep the second.
  write_text(target / "pkg" / "lib.js", "old");
  write_text(target / "pkg" / "added-by-user.js", "keep");
  const fs::path archive = dir / "in" / "pkg.tar.gz";
  fs::create_directories(archive.parent_path());
  fixtures::write_archive(
      archive, ArchiveFormat::TarGz,
      {ArchiveEntry::file("pkg/lib.js", "new"), ArchiveEntry::file("pkg/sub/more.js", "more"),
       ArchiveEntry::file("README", "top")});
  // Decides by name what happens when something is already in the target: "pkg" is merged,
  // anything else refused. README does not exist there yet, so the refusal does not stop it.
  auto merge_pkg = [](const fs::path& name) {
    return name == "pkg" ? StagedArchive::Existing::Merge : StagedArchive::Existing::Refuse;
  };

  {
    auto staged = unpack_archive(archive, ArchiveKind::TarGz, target);
    ASSERT_TRUE(staged) << staged.error();
    // The second argument is a final check. Its refusal makes `place` fail, with its text behind
    // the usual prefix.
    auto placed = staged->place(merge_pkg, [] { return Status(err("checked and refused")); });
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "Failed to extract tar.gz: checked and refused");
  }
  // The target must look as if nothing had happened: no README, no "sub", and the old `lib.js`.
  // The inner block has ended, so the staging folder is gone as well.
  EXPECT_EQ(names_in(target), std::vector<std::string>{"pkg"});
  EXPECT_EQ(names_in(target / "pkg"), (std::vector<std::string>{"added-by-user.js", "lib.js"}));
  EXPECT_EQ(slurp(target / "pkg" / "lib.js"), "old");

  {
    // The first staged copy ended with its block, so the archive is unpacked anew.
    auto staged = unpack_archive(archive, ArchiveKind::TarGz, target);
    ASSERT_TRUE(staged) << staged.error();
    auto placed = staged->place(merge_pkg);
    ASSERT_TRUE(placed) << placed.error();
  }
  // Capital letters sort before small ones, so README comes first.
  EXPECT_EQ(names_in(target), (std::vector<std::string>{"README", "pkg"}));
  EXPECT_EQ(slurp(target / "pkg" / "lib.js"), "new");
  EXPECT_EQ(slurp(target / "pkg" / "added-by-user.js"), "keep");
  EXPECT_EQ(slurp(target / "pkg" / "sub" / "more.js"), "more");
}

}  // namespace
}  // namespace tw::commands::deploy
