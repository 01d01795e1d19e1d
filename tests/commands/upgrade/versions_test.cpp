// Version ordering, the two update tests, and what the tools folder says is
// installed.
#include "commands/upgrade/versions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/upgrade/node_pins.h"
#include "commands/upgrade/semver.h"
#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::upgrade {
namespace {

namespace fs = std::filesystem;
using fakes::write_text;
using Opt = std::optional<std::string>;

TEST(SemVer, ReadsOnlyStrictVersions) {
  // 18446744073709551615 is the largest 64-bit number and still fits. Leading zeros are allowed in
  // build metadata ("+001"), though not in the three numbers or in a numeric pre-release part.
  for (const char* good : {"0.0.0", "1.2.3", "22.14.0", "1.2.3-0", "1.2.3-alpha-1.x", "1.2.3+001",
                           "1.2.3-x.7.z.92+exp.sha.5114f85", "18446744073709551615.0.0"})
    EXPECT_TRUE(parse_semver(good)) << good;
  // The whole text has to be a version: a "v" in front, blanks around it or a tail such as ".zip"
  // make it fail. One above the 64-bit limit is rejected instead of wrapping to 0.
  for (const char* bad : {"",
                          "v1.2.3",
                          " 1.2.3",
                          "1.2.3 ",
                          "1.2",
                          "1.2.3.4",
                          "01.2.3",
                          "1.02.3",
                          "1.2.03",
                          "1.2.3-",
                          "1.2.3-01",
                          "1.2.3-a..b",
                          "1.2.3+",
                          "1.2.3+a+b",
                          "1.2.3+a_b",
                          "1.2.3-α",
                          "next",
                          "18446744073709551616.0.0",
                          "22.14.0.zip",
                          "-1.2.3"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(SemVer, OrdersPreReleaseAndBuildMetadata) {
  // Each pair: the first ranks strictly below the second.
  const std::vector<std::pair<std::string, std::string>> below = {
      {"1.2.3", "1.2.4"},
      {"1.9.9", "1.10.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
      {"1.2.3", "1.2.3+a"},
      {"1.2.3+9", "1.2.3+10"},
      {"1.2.3+1", "1.2.3+01"},
      {"1.2.3+10", "1.2.3+a"},
      {"1.2.3+a", "1.2.3+b"},
      {"1.2.3+a", "1.2.3+a.1"},
      {"1.2.3-rc.1+z", "1.2.3+a"},
  };
  for (const auto& [low, high] : below) {
    auto a = parse_semver(low), b = parse_semver(high);
    // Both must parse before they are dereferenced below.
    ASSERT_TRUE(a && b) << low << " / " << high;
    // Checking both directions catches an ordering that calls each of the two smaller.
    EXPECT_LT(compare_semver(*a, *b), 0) << low << " < " << high;
    EXPECT_GT(compare_semver(*b, *a), 0) << high << " > " << low;
  }
  EXPECT_EQ(compare_semver(*parse_semver("1.2.3+a.01"), *parse_semver("1.2.3+a.01")), 0);
}

// The rows fix an order of questions. Nothing installed means an update, equal texts mean none, a
// text that does not parse means an update, and after that the installed version must rank below
// the offered one. So "v1.0.0" against itself is settled before parsing, while "22.14.0" against
// "22.14" fails to parse and counts as an update.
TEST(UpdateTests, NeedsUpdate) {
  struct Case {
    Opt installed;
    std::string offered;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, "22.14.0", true},
      {"22.14.0", "22.14.0", false},
      {"22.13.1", "22.14.0", true},
      {"22.15.0", "22.14.0", false},  // never a downgrade
      {"22.14.0", "22.14", true},     // the offered text does not parse
      {"next", "22.14.0", true},
      {"v1.0.0", "v1.0.0", false},  // equal texts win over parsing
      {"1.2.3-beta.1", "1.2.3", true},
      {"1.2.3", "1.2.3-beta.1", false},
      {"1.2.3+a", "1.2.3+b", true},
      {"1.2.3+b", "1.2.3+a", false},
      {"1.2.3", "1.2.3+build.1", true},
      {"2026.1.5", "2026.1.6", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(needs_update(c.installed, c.offered), c.expected)
        << c.installed.value_or("<none>") << " -> " << c.offered;
}

// A jump is big when the major or the minor number differs, or when one side is missing or does
// not parse. 22.14.0 to 22.14.9 changes the last number and is small. Equal texts get no shortcut,
// so "next" to "next" is big here although needs_update sees nothing to do.
TEST(UpdateTests, IsBigJump) {
  struct Case {
    Opt installed;
    std::string target;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, "22.14.0", true},
      {"22.14.0", "22.15.1", true},
      {"22.14.0", "22.14.9", false},
      {"24.0.0", "22.14.0", true},  // either direction
      {"22.14.0", "23.14.0", true},
      {"22.14.0-rc.1+b", "22.14.3+c", false},  // pre-release and build ignored
      {"next", "next", true},                  // same text, still unparsable
      {"22.14.0", "22.14", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_big_jump(c.installed, c.target), c.expected)
        << c.installed.value_or("<none>") << " -> " << c.target;
}

// A tools folder built from a list of Node.js folders: name, and whether it
// holds the executable of the given layout.
struct NodeFolder {
  std::string name;
  // Rows name this only for a folder that lacks its executable.
  bool with_executable = true;
};

void make_node_folders(const fs::path& tools, const std::vector<NodeFolder>& folders,
                       const host::HostProfile& profile) {
  // Made even for an empty list, so the "no folders" row meets an existing, empty tools folder and
  // not a missing one.
  fs::create_directories(tools);
  for (const auto& f : folders) {
    fs::create_directories(tools / f.name);
    // The profile decides where the executable goes, so the same helper builds both layouts. A
    // folder without one is still created, under a name that would otherwise qualify.
    if (f.with_executable) write_text(profile.node_executable(tools / f.name), "#!/bin/sh\n");
  }
}

// A folder counts once it holds the executable, which is why 24.0.0 loses to 22.14.0 in the first
// row. Among those that count, the highest version that parses wins, and a name that does not
// parse is taken when nothing better is there.
TEST(InstalledNode, NewestRuntimeFolderByVersion) {
  const auto& linux = host::linux_profile();
  struct Case {
    const char* what;
    std::vector<NodeFolder> folders;
    // These two can differ: "node-latest" holds a usable executable but gives no version, because
    // its name does not start with "node-v".
    Opt local_version;  // local_node_version
    Opt newest_folder;  // folder of find_newest_node_dir
  };
  const Case cases[] = {
      {"several versions, the newest without executable",
       {{"node-v20.11.1-linux-x64"},
        {"node-v22.14.0-linux-x64"},
        {"node-v24.0.0-linux-x64", false}},
       "22.14.0",
       "node-v22.14.0-linux-x64"},
      {"unparsable name alone is taken", {{"node-vnext"}}, "next", "node-vnext"},
      {"a parsable version replaces an unparsable one",
       {{"node-v1.0.0-linux-x64"}, {"node-vnext"}},
       "1.0.0",
       "node-v1.0.0-linux-x64"},
      {"an unparsable name never replaces",
       {{"node-v2.0.0"}, {"node-vzzz"}},
       "2.0.0",
       "node-v2.0.0"},
      {"node-latest is no runtime folder of a version",
       {{"node-latest"}},
       std::nullopt,
       "node-latest"},
      {"node-custom before a versioned folder",
       {{"node-custom"}, {"node-v1.2.3-x"}},
       "1.2.3",
       "node-v1.2.3-x"},
      {"pre-release below release",
       {{"node-v22.0.0-rc.1"}, {"node-v22.0.0"}},
       "22.0.0",
       "node-v22.0.0"},
      {"nothing holds an executable",
       {{"node-v22.0.0-linux-x64", false}},
       std::nullopt,
       std::nullopt},
      {"no folders", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    fakes::TempDir dir;
    const fs::path tools = dir / "tools";
    make_node_folders(tools, c.folders, linux);
    EXPECT_EQ(local_node_version(tools, linux), c.local_version) << c.what;
    Opt expected_exe;
    // find_newest_node_dir answers with the path of the executable, not of the folder, so the
    // expected path is completed with the Linux layout.
    if (c.newest_folder) expected_exe = (tools / *c.newest_folder / "bin" / "node").string();
    EXPECT_EQ(find_newest_node_dir(tools, linux), expected_exe) << c.what;
  }
}

TEST(InstalledNode, LinksAndOtherLayouts) {
  fakes::TempDir dir;
  const fs::path tools = dir / "tools";
  // A link to a runtime folder is never a runtime folder of its own.
  make_node_folders(dir / "elsewhere", {{"node-v30.0.0"}}, host::linux_profile());
  fs::create_directories(tools);
  fs::create_directory_symlink(dir / "elsewhere" / "node-v30.0.0", tools / "node-v30.0.0");
  make_node_folders(tools, {{"node-v22.14.0-linux-x64"}}, host::linux_profile());
  EXPECT_EQ(local_node_version(tools), "22.14.0");
  // A tools folder that does not exist means nothing installed and is no error.
  EXPECT_EQ(local_node_version(dir / "missing"), std::nullopt);

  // The Windows layout: node.exe directly in the folder.
  fakes::TempDir win;
  make_node_folders(win.path(), {{"node-v22.14.0-win-x64"}, {"node-v20.0.0-win-x64"}},
                    host::windows_profile());
  EXPECT_EQ(local_node_version(win.path(), host::windows_profile()), "22.14.0");
  // The same folders have no bin/node, so under the Linux layout none of them counts.
  EXPECT_EQ(local_node_version(win.path(), host::linux_profile()), std::nullopt);
}

TEST(InstalledPlatform, PackageJsonFallbackOrder) {
  // The three places are tried in this order by probe_installed_versions, while
  // read_package_version looks at the first alone.
  const fs::path current = "tidewick/node_modules/tidewick/package.json";
  const fs::path old_layout = "tidewick/package/package.json";
  const fs::path anchor = "tidewick/package.json";
  struct Case {
    const char* what;
    std::vector<std::pair<fs::path, std::string>> files;
    Opt tidewick;
    Opt current_only;  // read_package_version
  };
  // A file passes the search on not just when it is missing but also when it does not parse or its
  // version is no string. With {"version":2} in the current layout and "1.0.0" in the old one, the
  // probe answers 1.0.0 and read_package_version answers nothing. Where no other file follows, the
  // result is empty and not an error.
  const Case cases[] = {
      {"current layout first",
       {{current, R"({"version":"2.0.0"})"}, {old_layout, R"({"version":"1.0.0"})"}},
       "2.0.0",
       "2.0.0"},
      {"old layout when the current one is missing",
       {{old_layout, R"({"version":"1.0.0"})"}, {anchor, R"({"version":"0.1.0"})"}},
       "1.0.0",
       std::nullopt},
      {"the anchor only when both are missing",
       {{anchor, R"({"version":"0.1.0"})"}},
       "0.1.0",
       std::nullopt},
      {"a numeric version is passed over",
       {{current, R"({"version":2})"}, {old_layout, R"({"version":"1.0.0"})"}},
       "1.0.0",
       std::nullopt},
      {"a byte-order mark is not JSON",
       {{current, "\xEF\xBB\xBF{\"version\":\"2.0.0\"}"}, {anchor, R"({"version":"0.1.0"})"}},
       "0.1.0",
       std::nullopt},
      {"invalid UTF-8", {{current, "{\"version\":\"2.0.0\xFF\"}"}}, std::nullopt, std::nullopt},
      {"top level not an object", {{current, R"(["2.0.0"])"}}, std::nullopt, std::nullopt},
      {"broken JSON", {{current, R"({"version":"2.0.0")"}}, std::nullopt, std::nullopt},
      {"no version", {{current, R"({"name":"tidewick"})"}}, std::nullopt, std::nullopt},
      {"a repeated key keeps the last",
       {{current, R"({"version":"1.0.0","version":"3.0.0"})"}},
       "3.0.0",
       "3.0.0"},
      {"nothing installed", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each row, since a package.json left by an earlier row would answer for a
    // later one.
    fakes::TempDir tools;
    for (const auto& [file, text] : c.files)
      write_text(tools / file, text);
    EXPECT_EQ(probe_installed_versions(tools.path()).tidewick, c.tidewick) << c.what;
    EXPECT_EQ(read_package_version(tools.path()), c.current_only) << c.what;
  }
}

TEST(InstalledPlatform, OldLayoutDependencyTree) {
  fakes::TempDir tools;
  make_node_folders(tools.path(), {{"node-v22.14.0-linux-x64"}}, host::linux_profile());
  write_text(tools / "tidewick/package/package.json", R"({"version":"1.5.0"})");
  // The dependency folder alone is not enough: deps stays empty until the lock file lies inside
  // it.
  fs::create_directories(tools / "tidewick/package/node_modules");
  auto v = probe_installed_versions(tools.path());
  EXPECT_EQ(v.node, "22.14.0");
  EXPECT_EQ(v.tidewick, "1.5.0");
  EXPECT_EQ(v.deps, std::nullopt);  // no lock file yet

  // An empty object will do, because the lock file only has to be there. The version reported for
  // deps is the 1.5.0 from the package.json beside the tree.
  write_text(tools / "tidewick/package/node_modules/.package-lock.json", "{}");
  EXPECT_EQ(probe_installed_versions(tools.path()).deps, "1.5.0");

  // Without a tools folder all three versions are absent.
  auto none = probe_installed_versions(std::nullopt);
  EXPECT_FALSE(none.node || none.tidewick || none.deps);
}

}  // namespace
}  // namespace tw::commands::upgrade
