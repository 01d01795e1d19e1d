// Shell integration and terminal commands: the shim and its folder on the
// user's `Path` set up and taken down together, the status of both, the
// removal's rewrite of `Path`, and terminals started with the shim folder
// first on their PATH, in a HOME of the test's own.
#include "commands/host_integration/shell_integration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/text.h"
#include "platform/host/process.h"
#include "tests/fakes/recording.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::commands::host_integration {
namespace {

namespace fs = std::filesystem;
using host::RegValue;
using sdk::testing::PlatformHome;
using sdk::testing::RecordingSink;
using sdk::testing::slurp;
using sdk::testing::write_text;

// The setup tests compare this text as it is. The terminal test parses the answer first, because a
// command's error arrives there as a JSON string.
constexpr const char* kNoInstall = "找不到安装目录，请确认 Tidewick 已完成部署";

class ShellIntegrationTest : public ::testing::Test {
 protected:
  // The override is process-wide. A fixed value makes the PATH line recorded by the fake terminal
  // predictable, and the destructor clears it so that later tests do not inherit it.
  ShellIntegrationTest() { host::set_process_path("/usr/bin:/bin"); }
  ~ShellIntegrationTest() override { host::set_process_path(std::nullopt); }

  // Opened anew on each call, so a check reads what the command left in the store and not a handle
  // from before it.
  host::RegistryStore store() { return host::RegistryStore::open(host::Hive::CurrentUser).value(); }
  // The outer value() unwraps the read itself. The optional inside stays empty when no `Path`
  // value exists, which is different from an empty string value.
  std::optional<RegValue> path_value() { return store().get("Environment", "Path").value(); }
  ShellIntegrationStatus status() { return get_shell_integration_status(); }

  PlatformHome home;
  // With the variable unset, the XDG rule falls back to `.config` under HOME, which is the folder
  // the first test checks for.
  fakes::EnvGuard xdg_config{"XDG_CONFIG_HOME", std::nullopt};
  RecordingSink events;
};

// A payload without a key yields "", so it still takes a place in the list and makes the
// comparison fail instead of vanishing.
std::vector<std::string> keys_of(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& p : sink.payloads())
    out.push_back(json::Value::parse(p).value("i18n_key", ""));
  return out;
}

TEST_F(ShellIntegrationTest, WithoutAnInstallationNothingIsTouched) {
  // Both directions must fail with the same text: disabling without an installation is an error,
  // not an empty success.
  for (bool enable : {true, false}) {
    auto r = setup_shell_integration(events, enable);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNoInstall);
  }
  EXPECT_FALSE(status().path_registered);
  EXPECT_FALSE(status().shim_exists);
  EXPECT_TRUE(events.payloads().empty());
  // Checked after the status calls, so it also shows that reading the status creates no folder.
  EXPECT_FALSE(fs::exists(home.home() / ".config"));
}

TEST_F(ShellIntegrationTest, EnableTwiceKeepsOneEntryAndDisableTakesBothDown) {
  home.deploy();
  const fs::path shim = home.node_bin() / "tidewick";
  ASSERT_TRUE(setup_shell_integration(events, true).ok());
  // The second call finds the folder already on `Path`. It still reports the shim as created, but
  // must not add a second entry.
  ASSERT_TRUE(setup_shell_integration(events, true).ok());
  EXPECT_TRUE(fs::exists(shim));
  // No `Path` existed before, so the value is the shim folder alone, with no separator.
  EXPECT_EQ(path_value(), RegValue::sz(home.node_bin().string()));
  EXPECT_TRUE(status().path_registered);
  EXPECT_TRUE(status().shim_exists);

  ASSERT_TRUE(setup_shell_integration(events, false).ok());
  EXPECT_FALSE(fs::exists(shim));
  // Removing the last entry leaves an empty string value; the value itself is not deleted.
  EXPECT_EQ(path_value(), RegValue::sz(""));
  EXPECT_FALSE(status().path_registered);
  EXPECT_FALSE(status().shim_exists);

  // Nothing left to delete: still a success with both lines.
  ASSERT_TRUE(setup_shell_integration(events, false).ok());
  // Each of the four calls sends two events, the shim's before the path's. Index 0 is therefore
  // the first enable, and indexes 4 and 5 are the first disable.
  EXPECT_EQ(
      keys_of(events),
      (std::vector<std::string>{"shell.shim_created", "install.path_added", "shell.shim_created",
                                "install.path_already_exists", "shell.shim_removed",
                                "shell.path_removed", "shell.shim_removed", "shell.path_removed"}));
  EXPECT_EQ(events.lines()[0], "✅ 已生成 tidewick 启动脚本");
  EXPECT_EQ(events.lines()[4], "✅ 已删除 tidewick 启动脚本");
  EXPECT_EQ(events.lines()[5], "✅ 已从系统 PATH 中移除");
  // A message without parameters leaves the field out; it does not send an empty one.
  EXPECT_EQ(json::Value::parse(events.payloads()[0]).count("i18n_params"), 0u);
}

// A HOME reached through a link: the registration writes the resolved folder,
// and the status and the removal still find it.
TEST_F(ShellIntegrationTest, FolderReachedThroughALinkIsFoundAndRemoved) {
  home.deploy();
  fakes::TempDir other;
  const fs::path link = other / "home-link";
  fs::create_directory_symlink(home.home(), link);
  // Declared after `other`, so HOME is restored before the folder holding the link is deleted.
  fakes::EnvGuard linked_home("HOME", link.string());

  ASSERT_TRUE(setup_shell_integration(events, true).ok());
  // The expected side is resolved as well, because the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(path_value(), RegValue::sz(fs::canonical(home.node_bin()).string()));
  EXPECT_TRUE(status().path_registered);
  // Enabling again must recognise the resolved entry although HOME still spells it through the
  // link; otherwise `Path` would hold the folder twice.
  ASSERT_TRUE(setup_shell_integration(events, true).ok());
  EXPECT_EQ(path_value(), RegValue::sz(fs::canonical(home.node_bin()).string()));
  ASSERT_TRUE(setup_shell_integration(events, false).ok());
  EXPECT_EQ(path_value(), RegValue::sz(""));
}

TEST_F(ShellIntegrationTest, WithoutNodeFolderTheShimUsesNodeFromPathInTheInstallBin) {
  // Only the entry script is written, without deploy(), so there is no node folder to put the shim
  // in.
  const fs::path entry = home.entry();
  write_text(entry, "// entry\n");
  ASSERT_TRUE(setup_shell_integration(events, true).ok());
  const fs::path bin = home.home() / "kzqtidewick" / "bin";
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // line is left open.
  EXPECT_EQ(slurp(bin / "tidewick").rfind("#!/bin/sh\nexec node ", 0), 0u);
  EXPECT_EQ(path_value(), RegValue::sz(bin.string()));
  EXPECT_TRUE(status().shim_exists);
}

TEST_F(ShellIntegrationTest, FailuresStopBeforeThePathOrKeepTheShim) {
  fs::create_directories(home.tools());  // a tools folder, but no entry script
  auto no_entry = setup_shell_integration(events, true);
  ASSERT_FALSE(no_entry.ok());
  EXPECT_EQ(no_entry.error(), "找不到 tidewick.mjs，请确认 Tidewick 已完成部署");
  // The missing entry script is noticed before `Path` is written, so no value appears.
  EXPECT_FALSE(path_value().has_value());

  // With the entry script in place the shim step succeeds, and the next failure can come only from
  // the store.
  write_text(home.entry(), "// entry\n");
  // Take the file name while the store still opens. Once the file is damaged, opening fails and
  // there is no store to ask.
  const fs::path store_file = store().file();
  write_text(store_file, "{ not a store");
  auto no_store = setup_shell_integration(events, true);
  ASSERT_FALSE(no_store.ok());
  EXPECT_EQ(no_store.error().rfind("PATH 注册失败: Failed to open registry HKCU\\Environment: ", 0),
            0u)
      << no_store.error();
  // The shim is written before the store is opened and is not taken back when the registration
  // fails.
  EXPECT_TRUE(fs::exists(home.home() / "kzqtidewick" / "bin" / "tidewick"));
  // The status answers false for a store it cannot read; it has no error to return.
  EXPECT_FALSE(status().path_registered);

  // Disabling deletes the shim first and opens the store second, so the shim is gone although the
  // call fails.
  auto disable = setup_shell_integration(events, false);
  ASSERT_FALSE(disable.ok());
  EXPECT_EQ(disable.error().rfind("打开注册表失败: ", 0), 0u) << disable.error();
  EXPECT_FALSE(fs::exists(home.home() / "kzqtidewick" / "bin" / "tidewick")) << "shim deleted";
  // A store that cannot be parsed must not be overwritten with a fresh one, which would lose the
  // user's values.
  EXPECT_EQ(slurp(store_file), "{ not a store");
}

TEST(RemoveDirFromUserPath, RewritesTheValueByTheRemovalRules) {
  struct Case {
    std::optional<RegValue> before;
    std::string dir;
    std::optional<RegValue> after;  // nullopt: the call fails and the value stays
    // Only the last case names another profile; it brings `;` as separator and a comparison that
    // ignores case.
    const host::HostProfile* profile = &host::linux_profile();
  };
  // In the second case the split gives " /shim/ ", "/a", "/shim//", "  " and "/b". Trimming blanks
  // and trailing slashes makes the first and third equal "/shim", the blank one is dropped, and
  // "/a:/b" remains. Empty entries go even when nothing matches. Kept entries are not expanded,
  // and the string type stays as it was. An absent value becomes an empty string, while a list
  // value is refused.
  const Case cases[] = {
      {RegValue::sz("/a::/b:"), "/shim", RegValue::sz("/a:/b")},
      {RegValue::sz(" /shim/ :/a:/shim//:  :/b"), "/shim", RegValue::sz("/a:/b")},
      {RegValue::sz("/Shim:/shim/sub"), "/shim", RegValue::sz("/Shim:/shim/sub")},
      {RegValue::expand_sz("$HOME/x:/shim"), "/shim", RegValue::expand_sz("$HOME/x")},
      {std::nullopt, "/shim", RegValue::sz("")},
      {RegValue::multi_sz({"/shim"}), "/shim", std::nullopt},
      {RegValue::expand_sz(" C:\\Shim\\\\ ;c:\\shim;%APPDATA%\\shim;D:\\x"), "C:\\shim",
       RegValue::expand_sz("%APPDATA%\\shim;D:\\x"), &host::windows_profile()},
  };
  for (const auto& c : cases) {
    fakes::TempDir dir;
    host::RegistryStore store(dir / "current_user.json", false, {"Environment"});
    if (c.before) {
      ASSERT_TRUE(store.set("Environment", "Path", *c.before).ok());
    }
    RecordingSink events;
    auto r = remove_dir_from_user_path(events, store, c.dir, *c.profile);
    const auto now = store.get("Environment", "Path").value();
    if (c.after) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(now, c.after) << (c.before ? c.before->text : "absent");
      EXPECT_EQ(events.lines(), std::vector<std::string>{"✅ 已从系统 PATH 中移除"});
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "清理 PATH 注册表失败: unexpected value type REG_MULTI_SZ");
      // A refused type leaves the value as it was and sends no success line.
      EXPECT_EQ(now, c.before);
      EXPECT_TRUE(events.lines().empty());
    }
  }
}

TEST(IsDirInUserPath, MatchesTrimmedEntriesOfStringValuesOnly) {
  fakes::TempDir dir;
  host::RegistryStore store(dir / "current_user.json", false, {"Environment"});
  // An absent value means "not on the path", not an error.
  EXPECT_FALSE(is_dir_in_user_path(store, "/shim"));
  ASSERT_TRUE(store.set("Environment", "Path", RegValue::expand_sz("/a: /shim/ ")).ok());
  EXPECT_TRUE(is_dir_in_user_path(store, "/shim"));
  EXPECT_FALSE(is_dir_in_user_path(store, "/Shim"));
  // The list holds exactly the folder asked for, so only its type can make the answer false.
  ASSERT_TRUE(store.set("Environment", "Path", RegValue::multi_sz({"/shim"})).ok());
  EXPECT_FALSE(is_dir_in_user_path(store, "/shim"));
}

// ---- terminals ------------------------------------------------------------------

// A terminal program that records its working folder, PATH and arguments.
class FakeTerminal {
 public:
  FakeTerminal() {
    // The script writes to a temporary name and then renames it, so a reader that sees `.seen`
    // sees all of it. `mv` gets a PATH of its own because the inherited one may hold only the shim
    // folder; pwd and echo are shell built-ins. The brackets show where each argument begins and
    // ends.
    write_text(program_,
               "#!/bin/sh\n"
               "{ pwd; echo \"$PATH\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$0.tmp\"\n"
               "PATH=/usr/bin:/bin mv \"$0.tmp\" \"$0.seen\"\n");
    fs::permissions(program_, fs::perms(0755));
  }
  // The recorded lines, once the detached program has written them.
  std::vector<std::string> seen() const {
    const fs::path file = program_.string() + ".seen";
    // Polls for at most 200 × 25 ms, which is 5 seconds.
    for (int i = 0; i < 200 && !fs::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return text::split_lines(slurp(file));
  }

 private:
  // The order matters: program_ is built from dir_, and terminal_ from program_.
  fakes::TempDir dir_;
  fs::path program_ = dir_ / "terminal";
  fakes::EnvGuard terminal_{"TERMINAL", program_.string()};
};

fakes::RecordingResponder::Answer call(const std::string& name, json::Value args) {
  cmd::CommandTable table;
  register_shell_integration_commands(table);
  auto [inv, responder] = fakes::make_call(name, std::move(args));
  fakes::RecordingApp app;
  EXPECT_TRUE(table.dispatch(std::move(inv), cmd::Context{&app}));
  // Waiting here also keeps `app` alive, since the context points at this local until the answer
  // has come.
  return responder->wait();
}

TEST_F(ShellIntegrationTest, TerminalsStartInTheInstallFolderWithTheShimFolderFirst) {
  home.deploy();
  {
    // Each block has a terminal of its own, so a recording cannot come from the other start.
    FakeTerminal terminal;
    auto answer = call("open_terminal", json::Value::object());
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(terminal.seen(),
              (std::vector<std::string>{(home.home() / "kzqtidewick").string(),
                                        home.node_bin().string() + ":/usr/bin:/bin"}));
    EXPECT_TRUE(fs::exists(home.node_bin() / "tidewick")) << "the missing shim was written";
  }
  {
    write_text(home.node_bin() / "tidewick", "kept\n");
    // No PATH of the program's own: the shim folder stands alone.
    fakes::EnvGuard no_path("PATH", std::nullopt);
    // The fixture's override has to go as well, or it would still supply a PATH although the
    // variable is unset.
    host::set_process_path(std::nullopt);
    FakeTerminal terminal;
    auto answer = call("open_terminal_with_command", {{"command", "tidewick doctor"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    // The typed command travels as an argument of its own and is not pasted into the script: "sh"
    // fills $0 and "tidewick doctor" fills $1. When it ends, the exec replaces the script with a
    // shell, so the session goes on.
    EXPECT_EQ(terminal.seen(),
              (std::vector<std::string>{(home.home() / "kzqtidewick").string(),
                                        home.node_bin().string(), "[-e]", "[/bin/sh]", "[-c]",
                                        "[/bin/sh -c \"$1\"; exec \"${SHELL:-/bin/sh}\"]", "[sh]",
                                        "[tidewick doctor]"}));
    EXPECT_EQ(slurp(home.node_bin() / "tidewick"), "kept\n") << "an existing shim is kept";
  }
}

TEST_F(ShellIntegrationTest, TerminalCommandsNeedAnInstallation) {
  for (auto [name, args] :
       {std::pair{"open_terminal", json::Value::object()},
        std::pair{"open_terminal_with_command", json::Value{{"command", "x"}}}}) {
    auto answer = call(name, args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::Value::parse(answer.json), kNoInstall) << name;
  }
}

}  // namespace
}  // namespace tw::commands::host_integration
