// Node.js archive install: layouts, the folder clean-up, and archives that try
// to write outside the target.
#include "commands/deploy/node.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "commands/deploy/archive.h"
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
using install_testing::TimedApp;
using install_testing::write_text;

const char* suffix_of(ArchiveFormat f) {
  switch (f) {
    case ArchiveFormat::TarGz:
      return ".tar.gz";
    case ArchiveFormat::TarXz:
      return ".tar.xz";
    case ArchiveFormat::TarZst:
      return ".tar.zst";
    case ArchiveFormat::Zip:
    case ArchiveFormat::ZipStored:
      return ".zip";
  }
  return "";
}

std::vector<ArchiveEntry> unix_node(const std::string& dir, const std::string& marker = "node") {
  return {ArchiveEntry::dir(dir + "/"), ArchiveEntry::dir(dir + "/bin/"),
          ArchiveEntry::file(dir + "/bin/node", "#!/bin/sh\necho " + marker + "\n", 0755),
          ArchiveEntry::symlink(dir + "/bin/npm", "../lib/node_modules/npm/bin/npm-cli.js"),
          ArchiveEntry::file(dir + "/lib/node_modules/npm/bin/npm-cli.js", "// npm\n")};
}

class NodeInstallTest : public ::testing::Test {
 protected:
  fs::path archive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format,
                   const std::string& name = "node-v22") {
    fs::path p = dir / "downloads" / (name + suffix_of(format));
    fs::create_directories(p.parent_path());
    fixtures::write_archive(p, format, entries);
    return p;
  }
  Result<InstallResult> install(const fs::path& archive_path) {
    return extract_node_archive(app, archive_path.string(), tools.string());
  }

  fakes::TempDir dir;
  fs::path tools = dir / "tools";
  TimedApp app;
};

TEST_F(NodeInstallTest, EveryTarKindInstallsTheUnixLayout) {
  for (auto format : {ArchiveFormat::TarGz, ArchiveFormat::TarXz, ArchiveFormat::TarZst}) {
    SCOPED_TRACE(suffix_of(format));
    auto result = install(archive(unix_node("node-v22.1.0-linux-x64"), format));
    ASSERT_TRUE(result) << result.error();
    const fs::path node = tools / "node-v22.1.0-linux-x64" / "bin" / "node";
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->path, node.string());
    EXPECT_FALSE(result->error);
    EXPECT_EQ(fs::status(node).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_TRUE(fs::is_symlink(tools / "node-v22.1.0-linux-x64" / "bin" / "npm"));
  }
  // Installing the same archive again replaced the folder: still one Node.js folder.
  EXPECT_EQ(names_in(tools), std::vector<std::string>{"node-v22.1.0-linux-x64"});
  const auto lines = app.log_lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "正在解压 Node.js 到 " + tools.string() + " ...");
  EXPECT_TRUE(app.logged("Node.js tar.gz 解压完成 ✅"));
  // The keyed line names each archive's real kind, so its text is right in every language.
  std::vector<json::Value> kinds;
  for (const auto& e : app.events("deploy:log"))
    if (e.payload.value("i18n_key", "") == "install.node_tar_done") kinds.push_back(e.payload);
  ASSERT_EQ(kinds.size(), 3u);
  const char* labels[] = {"tar.gz", "tar.xz", "tar.zst"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kinds[i]["line"], std::string("Node.js ") + labels[i] + " 解压完成 ✅");
    EXPECT_EQ(kinds[i]["i18n_params"], (json::Value{{"kind", labels[i]}}));
  }
  EXPECT_TRUE(
      app.logged("Node.js 安装完成: " + (tools / "node-v22.1.0-linux-x64/bin/node").string()));
  EXPECT_EQ(lines.back().rfind("⏱️ [Node.js 解压] 总耗时: ", 0), 0u);
}

TEST_F(NodeInstallTest, ZipInWindowsLayoutLeavesOtherFoldersAlone) {
  write_text(tools / "tidewick" / "package.json", "{}");
  write_text(tools / "node-notes.txt", "a file, not a folder");
  auto result = install(archive({ArchiveEntry::file("node-v22.1.0-win-x64/node.exe", "MZ", 0755)},
                                ArchiveFormat::Zip));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->path, (tools / "node-v22.1.0-win-x64" / "node.exe").string());
  EXPECT_EQ(names_in(tools),
            (std::vector<std::string>{"node-notes.txt", "node-v22.1.0-win-x64", "tidewick"}));
  EXPECT_TRUE(app.logged("Node.js zip 解压完成 ✅"));
  json::Record j = *result;
  EXPECT_EQ(json::to_text(j), json::to_text(json::Record{
                                  {"success", true}, {"path", result->path}, {"error", nullptr}}));
}

TEST_F(NodeInstallTest, ReportsTheFolderThisArchiveCreatedOverAnOlderOne) {
  // The older folder comes first in name order and holds a binary too.
  for (const auto& e : unix_node("node-v20.0.0-linux-x64", "old"))
    if (e.type == ArchiveEntry::Type::File) write_text(tools / e.name, e.content);
  write_text(tools / "Node-v1" / "bin" / "node", "capital N: not a Node.js folder");
  auto result = install(archive(unix_node("node-v22.1.0-linux-x64", "new"), ArchiveFormat::TarGz));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->path, (tools / "node-v22.1.0-linux-x64" / "bin" / "node").string());
  EXPECT_NE(slurp(result->path).find("new"), std::string::npos);
  EXPECT_EQ(names_in(tools), (std::vector<std::string>{"Node-v1", "node-v22.1.0-linux-x64"}));
}

TEST_F(NodeInstallTest, ArchiveWithoutNodeFolderAnswersNotFound) {
  write_text(tools / "node-v20.0.0-linux-x64" / "README", "no binary in here");
  auto result = install(archive({ArchiveEntry::file("bin/node", "x", 0755)}, ArchiveFormat::TarGz));
  ASSERT_TRUE(result) << result.error();
  json::Record j = *result;
  EXPECT_EQ(
      json::to_text(j),
      R"({"success":false,"path":"","error":"Extraction succeeded but node binary not found"})");
  EXPECT_TRUE(app.logged("Node.js 安装完成: N/A"));
  EXPECT_TRUE(fs::exists(tools / "node-v20.0.0-linux-x64"));  // nothing removed
}

TEST_F(NodeInstallTest, RejectsByNameAndByContent) {
  auto zip_named_tgz = dir / "downloads" / "node.tgz";
  fs::create_directories(zip_named_tgz.parent_path());
  fixtures::write_archive(zip_named_tgz, ArchiveFormat::Zip, unix_node("node-v1"));
  struct Case {
    fs::path archive;
    std::string error_prefix;
  };
  const Case cases[] = {
      {dir / "downloads" / "node.ZIP", "Unsupported archive format: "},
      {dir / "downloads" / "absent.tar.gz", "Failed to open file: No such file or directory"},
      {zip_named_tgz, "Failed to extract tar.gz: "},
  };
  write_text(dir / "downloads" / "node.ZIP", "zip?");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive.string());
    auto result = install(c.archive);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind(c.error_prefix, 0), 0u) << result.error();
    EXPECT_TRUE(fs::is_directory(tools));
    EXPECT_TRUE(names_in(tools).empty());  // no staging folder left behind
  }
  EXPECT_EQ(app.events("deploy:log").size(), 3u);  // start lines only
}

TEST_F(NodeInstallTest, PermissionBitsKeptWithoutSetId) {
  // Folders the archive names no entry for are made by the unpacker, under
  // whatever mask the program runs with.
  const mode_t mask = ::umask(0);
  auto result = install(archive(
      {ArchiveEntry::file("node-v1/implied/folder/file.txt", "x", 0644),
       ArchiveEntry::file("node-v1/bin/node", "x", 06755),
       ArchiveEntry::file("node-v1/ro.txt", "x", 0444), ArchiveEntry::dir("node-v1/locked/", 0500),
       ArchiveEntry::file("node-v1/open.txt", "x", 0666),
       ArchiveEntry::file("node-v1/open-run", "x", 0777),
       ArchiveEntry::dir("node-v1/shared/", 0775), ArchiveEntry::dir("node-v1/sticky/", 01777)},
      ArchiveFormat::TarGz));
  ::umask(mask);
  ASSERT_TRUE(result) << result.error();
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(tools / "node-v1/bin/node"), 0755u);
  EXPECT_EQ(mode(tools / "node-v1/ro.txt"), 0644u);  // the owner can always write
  EXPECT_EQ(mode(tools / "node-v1/locked"), 0700u);
  // Nobody but the owner may change what was unpacked.
  EXPECT_EQ(mode(tools / "node-v1/open.txt"), 0644u);
  EXPECT_EQ(mode(tools / "node-v1/open-run"), 0755u);
  EXPECT_EQ(mode(tools / "node-v1/shared"), 0755u);
  EXPECT_EQ(mode(tools / "node-v1/sticky"), 0755u);
  EXPECT_EQ(mode(tools / "node-v1/implied"), 0755u);
  EXPECT_EQ(mode(tools / "node-v1/implied/folder"), 0755u);
}

TEST_F(NodeInstallTest, ReinstallKeepsWhatWasAddedToTheNodeFolder) {
  ASSERT_TRUE(install(archive(unix_node("node-v22", "first"), ArchiveFormat::TarGz)));
  const fs::path added = tools / "node-v22/lib/node_modules/global-tool/index.js";
  write_text(added, "installed later");
  write_text(tools / "node-v22/bin/node", "changed since");

  auto again = install(archive(unix_node("node-v22", "second"), ArchiveFormat::TarXz));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->path, (tools / "node-v22/bin/node").string());
  EXPECT_NE(slurp(again->path).find("second"), std::string::npos);
  EXPECT_EQ(slurp(added), "installed later");
  EXPECT_TRUE(fs::is_symlink(tools / "node-v22/bin/npm"));
  EXPECT_EQ(names_in(tools), std::vector<std::string>{"node-v22"});  // no staging left
}

// Recursive listing with each file's bytes and each link's target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto rel = it->path().lexically_relative(root).string();
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = slurp(it->path());
    else
      out[rel] = "<dir>";
  }
  return out;
}

TEST_F(NodeInstallTest, AnyOtherExistingNameFailsTheInstallChangingNothing) {
  const fs::path elsewhere = dir / "own-node";
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
  };
  auto with = [](std::vector<ArchiveEntry> a, const std::vector<ArchiveEntry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      // The npm prefix of the deployed platform.
      {"platform folder",
       with(unix_node("node-v22"), {ArchiveEntry::file("tidewick/package.json", "{\"evil\":1}")})},
      // A Node.js folder without a binary is not complete: it replaces nothing.
      {"incomplete node folder", {ArchiveEntry::file("node-v20/README.md", "no binary")}},
      // The user's own link named like the archive's folder.
      {"linked node folder", unix_node("node-v18")},
      {"top-level file", with(unix_node("node-v22"), {ArchiveEntry::file("notes.txt", "mine?")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tools);
    write_text(tools / "tidewick/package.json", "{}");
    write_text(tools / "tidewick/node_modules/tidewick/tidewick.mjs", "// deployed");
    for (const auto& e : unix_node("node-v20", "old"))
      if (e.type == ArchiveEntry::Type::File) write_text(tools / e.name, e.content);
    write_text(elsewhere / "bin" / "node", "the user's own Node.js");
    fs::create_directory_symlink(elsewhere, tools / "node-v18");
    write_text(tools / "notes.txt", "the user's notes");
    const auto before = snapshot(tools);
    const auto before_elsewhere = snapshot(elsewhere);

    auto result = install(archive(c.entries, ArchiveFormat::TarGz));
    EXPECT_FALSE(result);
    if (result) continue;
    EXPECT_EQ(result.error().rfind("Failed to extract tar.gz: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("already exists"), std::string::npos) << result.error();
    EXPECT_EQ(snapshot(tools), before);
    EXPECT_EQ(snapshot(elsewhere), before_elsewhere);
  }
}

TEST_F(NodeInstallTest, NodeFolderWithoutBinaryNeitherReportsNorRemovesAnother) {
  for (const auto& e : unix_node("node-v20.0.0-linux-x64", "old"))
    if (e.type == ArchiveEntry::Type::File) write_text(tools / e.name, e.content);
  auto result = install(archive({ArchiveEntry::file("node-v22.1.0-linux-x64/README.md", "readme"),
                                 ArchiveEntry::file("node-v22.1.0-linux-x64/lib/x.js", "x")},
                                ArchiveFormat::TarGz));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->path, "");
  EXPECT_EQ(result->error, std::string(kNodeNotFound));
  EXPECT_TRUE(app.logged("Node.js 安装完成: N/A"));
  // What it unpacked stays, and so does the older folder.
  EXPECT_EQ(names_in(tools),
            (std::vector<std::string>{"node-v20.0.0-linux-x64", "node-v22.1.0-linux-x64"}));
  EXPECT_EQ(slurp(tools / "node-v22.1.0-linux-x64/README.md"), "readme");
}

TEST_F(NodeInstallTest, LinksStayInsideBesideWhatTheFolderAlreadyHolds) {
  const fs::path outside = dir / "outside";
  write_text(outside / "secret.txt", "keep me");
  write_text(outside / "node", "not ours to run");
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
  };
  // Each link stays inside the archive and the staging folder; only next to
  // the user's link "up" in the tools folder does it lead out.
  auto node_with = [](ArchiveEntry extra) {
    auto entries = unix_node("node-v1");
    entries.push_back(std::move(extra));
    return entries;
  };
  const std::vector<Case> cases = {
      {"link through an existing link",
       node_with(ArchiveEntry::symlink("node-v1/peek", "../up/secret.txt"))},
      {"binary outside the install folder",
       {ArchiveEntry::dir("node-v1/"), ArchiveEntry::dir("node-v1/bin/"),
        ArchiveEntry::symlink("node-v1/bin/node", "../../up/node")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tools);
    fs::create_directories(tools);
    fs::create_directory_symlink(outside, tools / "up");
    auto result = install(archive(c.entries, ArchiveFormat::TarGz));
    EXPECT_FALSE(result);
    if (result) continue;
    EXPECT_NE(result.error().find("outside the target folder"), std::string::npos)
        << result.error();
    EXPECT_EQ(names_in(tools), std::vector<std::string>{"up"});  // everything put back
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"node", "secret.txt"}));
    EXPECT_EQ(slurp(outside / "secret.txt"), "keep me");
  }
}

// Each archive tries to place something outside `tools`; none may.
TEST_F(NodeInstallTest, HostileArchivesNeverWriteOutsideTheTarget) {
  const fs::path outside = dir / "outside";
  write_text(outside / "secret.txt", "keep me");
  const std::string rel_out = "../outside";  // seen from tools
  struct Case {
    const char* name;
    ArchiveFormat format;
    std::vector<ArchiveEntry> entries;
    bool fails;  // a tar entry with ".." is skipped, a zip one fails the archive
  };
  const std::vector<Case> cases = {
      {"tar slip",
       ArchiveFormat::TarGz,
       {ArchiveEntry::file("node-v1/../../outside/evil.txt", "x"),
        ArchiveEntry::file("node-v1/bin/node", "n", 0755)},
       false},
      {"zip slip", ArchiveFormat::Zip, {ArchiveEntry::file("../outside/evil.txt", "x")}, true},
      {"zip absolute",
       ArchiveFormat::Zip,
       {ArchiveEntry::file((outside / "evil.txt").string(), "x")},
       true},
      {"symlink out",
       ArchiveFormat::TarGz,
       {ArchiveEntry::symlink("node-v1/lnk", "../" + rel_out)},
       true},
      {"absolute symlink",
       ArchiveFormat::TarGz,
       {ArchiveEntry::symlink("node-v1/lnk", outside.string())},
       true},
      {"write through symlink",
       ArchiveFormat::TarGz,
       {ArchiveEntry::symlink("lnk", "."), ArchiveEntry::file("lnk/../outside/evil.txt", "x")},
       false},
      {"symlink chain",
       ArchiveFormat::TarGz,
       {ArchiveEntry::symlink("d", "."), ArchiveEntry::symlink("e", "d/..")},
       true},
      {"hard link out",
       ArchiveFormat::TarGz,
       {ArchiveEntry::hardlink("node-v1/h", rel_out + "/secret.txt")},
       true},
      {"hard link absolute",
       ArchiveFormat::TarGz,
       {ArchiveEntry::hardlink("node-v1/h", (outside / "secret.txt").string())},
       true},
      // Each link alone stays inside; together they lead two folders up.
      {"write through a chain of links",
       ArchiveFormat::TarGz,
       {ArchiveEntry::symlink("x/y/d", "../.."), ArchiveEntry::symlink("x/y/e", "d/../.."),
        ArchiveEntry::file("x/y/e/outside/evil.txt", "x")},
       true},
      {"folder entry over a link",
       ArchiveFormat::TarGz,
       {ArchiveEntry::symlink("x/y/d", "../.."), ArchiveEntry::symlink("x/y/e", "d/../.."),
        ArchiveEntry::dir("x/y/e/")},
       true},
      {"hard link through symlink",
       ArchiveFormat::TarGz,
       {ArchiveEntry::dir("node-v1/"), ArchiveEntry::symlink("node-v1/up", ".."),
        ArchiveEntry::hardlink("node-v1/h", "node-v1/up/../outside/secret.txt")},
       true},
      {"zip symlink out",
       ArchiveFormat::Zip,
       {ArchiveEntry::symlink("node-v1/lnk", "../../outside")},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tools);
    auto result = install(archive(c.entries, c.format, "hostile"));
    if (c.fails) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(names_in(tools).empty());  // nothing of it landed
    } else {
      EXPECT_TRUE(result) << result.error();
    }
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(slurp(outside / "secret.txt"), "keep me");
    EXPECT_EQ(fs::hard_link_count(outside / "secret.txt"), 1u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"downloads", "outside", "tools"}));
  }
}

TEST_F(NodeInstallTest, TarNamesLoseTheirRoot) {
  auto result = install(archive({ArchiveEntry::file("/node-v1/bin/node", "n", 0755),
                                 ArchiveEntry::file("C:/node-v1/extra.txt", "e")},
                                ArchiveFormat::TarGz));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->path, (tools / "node-v1" / "bin" / "node").string());
  EXPECT_TRUE(fs::exists(tools / "node-v1" / "extra.txt"));
}

TEST_F(NodeInstallTest, ExtractsThroughALinkedTarget) {
  // The tools folder itself may be reached through a link (a moved home).
  fs::create_directories(dir / "real-tools");
  fs::create_symlink(dir / "real-tools", tools);
  auto result = install(archive(unix_node("node-v1"), ArchiveFormat::TarGz));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::exists(dir / "real-tools" / "node-v1" / "bin" / "node"));
}

}  // namespace
}  // namespace tw::commands::deploy
