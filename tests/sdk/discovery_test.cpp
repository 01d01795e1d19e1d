/*
 * Checks how the node folder, the entry script, the child's search path and the install record are
 * looked up. Tests lay out small trees of placeholder files, since names and presence decide the
 * lookup, and then pass a host profile, which lets Windows and Linux rules both be tried on one
 * machine. The results build on each other: the tools folder leads to node and the entry, and
 * these two together form the resolved pair. The install record comes last because it can move the
 * tools folder itself.
 */
#include "commands/tidewick_sdk/discovery.h"

#include "base/command_table.h"
#include "commands/tidewick_sdk/commands.h"
#include "commands/tidewick_sdk/install_config.h"
#include "platform/host/process.h"
#include "tests/fakes/recording.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

namespace fs = std::filesystem;
using testing::PlatformHome;
using testing::write_text;

const host::HostProfile& win_host = host::windows_profile();
const host::HostProfile& lin_host = host::linux_profile();

// A PATH of the test's own for the length of a test.
struct PathScope {
  // The member guard changes PATH before the body runs, and the path held separately for the
  // process is cleared after that, so an earlier value there cannot hide the new variable.
  explicit PathScope(std::optional<std::string> v) : guard("PATH", std::move(v)) {
    host::set_process_path(std::nullopt);
  }
  fakes::EnvGuard guard;
};

class Discovery : public ::testing::Test {
 protected:
  fs::path tools() { return home.tools(); }
  void touch(const fs::path& relative) { write_text(tools() / relative, "x"); }
  PlatformHome home;
  // With PATH unset, a node installed on the machine cannot satisfy a lookup. Tests that want one
  // open a second scope inside this one.
  PathScope path{std::nullopt};
};

TEST_F(Discovery, NothingDeployedGivesNothing) {
  EXPECT_EQ(get_tools_dir(), std::nullopt);
  EXPECT_EQ(find_deployed_node_dir(lin_host), std::nullopt);
  EXPECT_EQ(find_cli_entry(lin_host), std::nullopt);
  EXPECT_EQ(resolve_node_and_entry(lin_host), std::nullopt);
  EXPECT_EQ(resolve_cli_bin_dir(lin_host), std::nullopt);
  EXPECT_EQ(build_path_env(lin_host), "");
  EXPECT_FALSE(is_tidewick_deployed(lin_host));
}

TEST_F(Discovery, LinuxLayoutPutsBinOnPathAndFindsItsNode) {
  touch("node-v22.0.0-linux-x64/bin/node");
  fs::path bin = tools() / "node-v22.0.0-linux-x64/bin";
  EXPECT_EQ(find_deployed_node_dir(lin_host), bin);
  PathScope p(std::string("/usr/bin"));
  EXPECT_EQ(build_path_env(lin_host), bin.string() + ":/usr/bin");
  touch("tidewick/node_modules/tidewick/tidewick.mjs");
  auto both = resolve_node_and_entry(lin_host);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->node, bin / "node");
  EXPECT_EQ(both->entry, tools() / "tidewick/node_modules/tidewick/tidewick.mjs");
  // The flag is true for a folder found in the deployed tree and false for the fallback beside
  // tools.
  EXPECT_EQ(resolve_cli_bin_dir(lin_host), std::make_pair(bin, true));
}

TEST_F(Discovery, WindowsLayoutsInNameOrder) {
  // Created in reverse, so that only sorting by name puts node-v20 first.
  touch("node-v22.1.0-win-x64/node.exe");
  touch("node-v20.5.0-win-x64/node.exe");
  EXPECT_EQ(find_deployed_node_dir(win_host), tools() / "node-v20.5.0-win-x64");
}

TEST_F(Discovery, BinLayoutWithoutExecutableTakesNodeFromPath) {
  // The Windows profile looks for node.exe, so this bin folder is chosen although its file is no
  // use as the program. The folder still leads the search path, while the executable comes from
  // PATH.
  touch("node-v22/bin/node");
  fs::path path_dir = home.home() / "path-bin";
  write_text(path_dir / "node.exe", "x");
  PathScope p(path_dir.string());
  EXPECT_EQ(find_deployed_node_dir(win_host), tools() / "node-v22/bin");
  EXPECT_EQ(build_path_env(win_host),
            (tools() / "node-v22/bin").string() + ";" + path_dir.string());
  touch("tidewick/package/tidewick.mjs");
  auto both = resolve_node_and_entry(win_host);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->node, path_dir / "node.exe");
}

TEST_F(Discovery, OnlyLowerCaseNodeFoldersCount) {
  // Neither the capital N nor a plain file with a matching name makes a node folder, whichever
  // layout is asked for.
  touch("Node-v22/bin/node");
  touch("Node-v22/node.exe");
  write_text(tools() / "node-x", "a plain file");
  EXPECT_EQ(find_deployed_node_dir(lin_host), std::nullopt);
  EXPECT_EQ(find_deployed_node_dir(win_host), std::nullopt);
}

TEST_F(Discovery, EntryScriptLocationsInOrder) {
  touch("node-v22/bin/node");
  // The locations are filled from the lowest rank to the highest. Each new file must win over the
  // ones already there, which are left in place.
  fs::path global = tools() / "node-v22/lib/node_modules/tidewick/tidewick.mjs";
  write_text(global, "x");
  EXPECT_EQ(find_cli_entry(lin_host), global);
  touch("tidewick/node_modules/tidewick/tidewick.mjs");
  EXPECT_EQ(find_cli_entry(lin_host), tools() / "tidewick/node_modules/tidewick/tidewick.mjs");
  touch("tidewick/package/tidewick.mjs");
  EXPECT_EQ(find_cli_entry(lin_host), tools() / "tidewick/package/tidewick.mjs");
}

TEST_F(Discovery, EntryWithoutNodeIsDeployedButNotResolved) {
  touch("tidewick/node_modules/tidewick/tidewick.mjs");
  testing::LogCapture logs;
  // Being deployed needs only the entry script, while resolving needs node as well.
  EXPECT_TRUE(is_tidewick_deployed(lin_host));
  EXPECT_EQ(resolve_node_and_entry(lin_host), std::nullopt);
  EXPECT_NE(logs.text().find("[discovery] 未找到任何可用的 node 可执行文件"), std::string::npos);

  cmd::CommandTable table;
  register_commands(table);
  // The same question asked through the command table, whose answer is JSON text and so is
  // compared with the string "true".
  auto [inv, answer] = fakes::make_call("is_tidewick_deployed", json::Value::object());
  ASSERT_TRUE(table.dispatch(std::move(inv), cmd::Context{}));
  ASSERT_TRUE(answer->answer().has_value());
  EXPECT_TRUE(answer->answer()->ok);
  EXPECT_EQ(answer->answer()->json, "true");
}

TEST_F(Discovery, NodeOnPathWithoutEntryLogsTheMissingScript) {
  fs::path path_dir = home.home() / "path-bin";
  write_text(path_dir / "node", "x");
  PathScope p(path_dir.string());
  testing::LogCapture logs;
  // Node is found here, which leaves the script as the only missing half and explains why the log
  // names mjs.
  EXPECT_EQ(find_node_in_path(lin_host), path_dir / "node");
  EXPECT_EQ(resolve_node_and_entry(lin_host), std::nullopt);
  EXPECT_NE(logs.text().find("mjs=<未找到>"), std::string::npos);
}

TEST_F(Discovery, EmptyPathGivesTheNodeFolderAlone) {
  touch("node-v22/bin/node");
  // A trailing separator would add the working folder to the child's lookup.
  EXPECT_EQ(build_path_env(lin_host), (tools() / "node-v22/bin").string());
}

TEST_F(Discovery, CliBinFallsBackNextToTools) {
  // An existing but empty tools folder holds no node, so the answer is a bin folder beside it.
  fs::create_directories(tools());
  EXPECT_EQ(resolve_cli_bin_dir(lin_host), std::make_pair(home.home() / "kzqtidewick/bin", false));
}

TEST(SearchPath, SplitRules) {
  using Pieces = std::vector<std::string>;
  // Under Windows rules quotes protect a semicolon and are then removed. Under Linux rules they
  // are ordinary characters, and the empty piece between two colons is kept.
  EXPECT_EQ(split_search_path("a;\"b;c\";d", win_host), (Pieces{"a", "b;c", "d"}));
  EXPECT_EQ(split_search_path("/a:/b::/c", lin_host), (Pieces{"/a", "/b", "", "/c"}));
  EXPECT_EQ(split_search_path("\"/a\":/b", lin_host), (Pieces{"\"/a\"", "/b"}));
}

// ---- the install record -----------------------------------------------------

class InstallRecord : public ::testing::Test {
 protected:
  fs::path record() { return home.home() / ".tidewick/install_config.json"; }
  PlatformHome home;
};

TEST_F(InstallRecord, WrittenWholeAndReadBack) {
  // The record is replaced and not merged, so the "other" key is gone afterwards.
  write_text(record(), R"({"install_path": "old", "other": 1})");
  ASSERT_TRUE(write_install_path("C:\\apps\\agent").ok());
  EXPECT_EQ(testing::slurp(record()), "{\n  \"install_path\": \"C:\\\\apps\\\\agent\"\n}");
  EXPECT_EQ(read_install_path(), "C:\\apps\\agent");
}

TEST_F(InstallRecord, RecordIsPrivateNewOrNot) {
  ASSERT_TRUE(write_install_path("/opt/agent").ok());
  EXPECT_EQ(testing::mode_of(record()), 0600u);
  EXPECT_EQ(testing::mode_of(record().parent_path()), 0700u);
  // Loosened on purpose, to show that a rewrite tightens an existing file and folder as well.
  fs::permissions(record(), fs::perms(0644));
  fs::permissions(record().parent_path(), fs::perms(0755));
  ASSERT_TRUE(write_install_path("/opt/other").ok());
  EXPECT_EQ(testing::mode_of(record()), 0600u);
  EXPECT_EQ(testing::mode_of(record().parent_path()), 0700u);
}

TEST_F(InstallRecord, UnusableRecordsReadAsNone) {
  // The last text has a valid object followed by a stray character, and it is rejected as a whole.
  for (const char* text : {"", "not json", "{\"install_path\": 5}", "{\"install_path\": null}",
                           "[\"install_path\"]", "{\"install_path\": \"a\"} x"}) {
    write_text(record(), text);
    EXPECT_EQ(read_install_path(), std::nullopt) << text;
  }
  // An empty path is still a value, distinct from having no record.
  write_text(record(), "{\"install_path\": \"\"}");
  EXPECT_EQ(read_install_path(), "");
}

TEST_F(InstallRecord, ToolsFolderChoice) {
  fs::path chosen = home.home() / "chosen";
  fs::create_directories(chosen / "tools");
  // Both tools folders exist at first, so the answer shows that the recorded path is preferred.
  fs::create_directories(home.tools());
  ASSERT_TRUE(write_install_path(chosen.string()).ok());
  EXPECT_EQ(get_tools_dir(), chosen / "tools");

  fs::remove_all(chosen / "tools");
  // A plain file named tools does not count, and the lookup moves on to the default folder.
  write_text(chosen / "tools", "a file, not a folder");
  EXPECT_EQ(get_tools_dir(), home.tools());

  fs::remove_all(home.tools());
  EXPECT_EQ(get_tools_dir(), std::nullopt);
}

TEST(InstallRecordNoHome, WriteFailsAndReadsAnswerNone) {
  fakes::EnvGuard no_home("HOME", std::nullopt);
  // USERPROFILE can stand in for HOME, so both have to be unset for the home lookup to fail.
  fakes::EnvGuard no_profile("USERPROFILE", std::nullopt);
  auto w = write_install_path("/x");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "Failed to get HOME directory");
  EXPECT_EQ(read_install_path(), std::nullopt);
  EXPECT_EQ(get_tools_dir(), std::nullopt);
}

}  // namespace
}  // namespace tw::sdk
