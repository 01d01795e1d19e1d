// Putting a folder on the user's search path: the registry store's value
// (type kept, entries compared by the system's rules), the program's own
// PATH, the session environment file and the progress lines.
#include "commands/deploy/path_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/process.h"
#include "platform/host/session_environment.h"
#include "tests/commands/deploy/network_test_support.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::deploy {
namespace {

namespace fs = std::filesystem;
using host::RegValue;

class PathEnvTest : public ::testing::Test {
 protected:
  PathEnvTest() : home_("HOME", dir.path().string()), xdg_("XDG_CONFIG_HOME", std::nullopt) {
    host::set_process_path("/usr/bin:/bin");
    fs::create_directories(dir / "node" / "bin");
  }
  ~PathEnvTest() override { host::set_process_path(std::nullopt); }

  host::RegistryStore store() {
    auto s = host::RegistryStore::open(host::Hive::CurrentUser);
    EXPECT_TRUE(s.ok());
    return s.value();
  }
  std::optional<RegValue> path_value() { return store().get("Environment", "Path").value(); }

  fakes::TempDir dir;
  network_testing::LogApp app;

 private:
  fakes::EnvGuard home_;
  fakes::EnvGuard xdg_;
};

TEST(SamePathEntry, ComparesByTheSystemsRules) {
  const auto& lin = host::linux_profile();
  const auto& win = host::windows_profile();
  EXPECT_TRUE(same_path_entry("  /opt/node/bin// ", "/opt/node/bin/", lin));
  EXPECT_FALSE(same_path_entry("/Opt/Node/bin", "/opt/node/bin", lin));
  EXPECT_FALSE(same_path_entry("/opt/node/bin/sub", "/opt/node/bin", lin));
  EXPECT_FALSE(same_path_entry("", "/", lin));
  EXPECT_TRUE(same_path_entry(" C:\\Tools\\Node\\\\ ", "c:\\tools\\node", win));
  EXPECT_FALSE(same_path_entry("C:\\Tools\\Node\\bin", "C:\\Tools\\Node", win));
}

TEST_F(PathEnvTest, AddsTheCanonicalFolderOnceEverywhere) {
  const fs::path node_bin = dir / "node" / "bin";
  auto added = ensure_dir_in_user_path(app, (dir / "node" / "." / "bin" / "").string());
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value());
  EXPECT_EQ(path_value(), RegValue::sz(node_bin.string()));  // created as a plain string
  EXPECT_EQ(host::process_path(), node_bin.string() + ":/usr/bin:/bin");
  std::ifstream conf(*host::session_environment_file());
  std::stringstream text;
  text << conf.rdbuf();
  EXPECT_NE(text.str().find("PATH=${PATH}:" + node_bin.string() + "\n"), std::string::npos);

  auto again = ensure_dir_in_user_path(app, node_bin.string() + "/");
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value());
  const auto logs = app.logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0]["line"], "已将 " + node_bin.string() + " 添加到用户 PATH 环境变量 ✅");
  EXPECT_EQ(logs[0]["i18n_key"], "install.path_added");
  EXPECT_EQ(logs[1]["line"], "PATH 中已包含 " + node_bin.string() + "，无需重复添加");
  EXPECT_EQ(logs[1]["i18n_key"], "install.path_already_exists");
  EXPECT_EQ(logs[1]["i18n_params"], (json::Value{{"dir", node_bin.string()}}));
}

TEST_F(PathEnvTest, AppendKeepsTheTypeAndTheOtherEntries) {
  const std::string node_bin = (dir / "node" / "bin").string();
  ASSERT_TRUE(
      store().set("Environment", "Path", RegValue::expand_sz("%HOME%/bin::/x/bin/sub::")).ok());
  host::set_process_path("/a:" + node_bin + "/extra");
  auto r = ensure_dir_in_user_path(app, node_bin);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value());
  EXPECT_EQ(path_value(), RegValue::expand_sz("%HOME%/bin::/x/bin/sub:" + node_bin));
  // The folder already shows inside a longer entry: the program's PATH stays.
  EXPECT_EQ(host::process_path(), "/a:" + node_bin + "/extra");
}

TEST_F(PathEnvTest, RefusesWhatItCannotReadAndMissingFolders) {
  const std::string node_bin = (dir / "node" / "bin").string();
  for (const auto& odd : {RegValue::multi_sz({"/x"}), RegValue::dword(1)}) {
    ASSERT_TRUE(store().set("Environment", "Path", odd).ok());
    auto r = ensure_dir_in_user_path(app, node_bin);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(path_value(), odd);
  }
  std::ofstream(store().file(), std::ios::trunc) << "{broken";
  auto broken = ensure_dir_in_user_path(app, node_bin);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("Failed to open registry HKCU\\Environment: ", 0), 0u);

  std::ofstream(dir / "file.txt") << "x";
  for (const std::string& bad :
       {(dir / "file.txt").string(), (dir / "none").string(), std::string("relative/none")}) {
    auto r = ensure_dir_in_user_path(app, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Directory not found: " + bad);
  }
  EXPECT_TRUE(app.logs().empty());
  EXPECT_EQ(host::process_path(), "/usr/bin:/bin");
}

TEST_F(PathEnvTest, EmptyProgramPathGetsTheFolderAlone) {
  host::set_process_path("");
  const std::string node_bin = (dir / "node" / "bin").string();
  ASSERT_TRUE(ensure_dir_in_user_path(app, node_bin).ok());
  EXPECT_EQ(host::process_path(), node_bin);  // no empty entry, which would mean "."
}

}  // namespace
}  // namespace tw::commands::deploy
