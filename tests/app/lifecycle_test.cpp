/*
 * Checks the rules around starting and closing the program, then the commands that change its tray
 * menu and report its flags. Flag parsing and the close decision are tested as plain functions,
 * from tables of inputs and wanted results. The commands run through a real `CommandTable`, with a
 * tray held in memory as injected state and a responder that stores its answer for `call` to read
 * at once. Start flags and the exit request are shared by the whole process, so the order of the
 * steps in the last test matters.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/setup.h"
#include "app/start_flags.h"
#include "app/window_rules.h"
#include "base/command_table.h"

namespace tw::app {
namespace {

// A flag counts only if a whole argument equals it: other case, a value after `=`, a single dash
// or a leading space leave it unset. Unknown arguments are skipped and repeats change nothing.
TEST(StartFlags, WholeArgumentsMatchExactlyAnywhere) {
  struct Case {
    std::vector<std::string> args;
    // Filled by position: skip npm install, skip doctor fix, ga4 debug, minimized.
    StartFlagValues want;
  };
  const Case cases[] = {
      {{"prog"}, {}},
      {{"prog", "--minimized"}, {false, false, false, true}},
      {{"prog", "--skip-doctor-fix", "x", "--minimized"}, {false, true, false, true}},
      {{"prog", "--minimized", "--minimized"}, {false, false, false, true}},
      {{"prog", "--Minimized"}, {}},
      {{"prog", "--minimized=1"}, {}},
      {{"prog", "-minimized"}, {}},
      {{"prog", " --minimized"}, {}},
      {{"prog", "--skip-npm-install", "--ga4-debug"}, {true, false, true, false}},
      {{"--ga4-debug"}, {false, false, true, false}},  // the program's path is an argument too
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_start_flags(c.args), c.want) << c.args.back();
}

// Only the label `main`, in exactly this spelling, is subject to the rule; other windows pass. For
// `main` an exit request outranks the tray setting.
TEST(CloseRule, ByLabelExitFlagAndSetting) {
  struct Case {
    const char* label;
    bool exit_requested;
    bool close_to_tray;
    CloseAction want;
    // Whether the setting may be read at all. It is wanted only for `main` without an exit
    // request, so the other rows must be decided without calling the function.
    bool asks_settings;
  };
  const Case cases[] = {
      {"main", false, true, CloseAction::HideToTray, true},
      {"main", false, false, CloseAction::Close, true},
      {"main", true, true, CloseAction::CloseWithExitBanner, false},
      {"main", true, false, CloseAction::CloseWithExitBanner, false},
      {"popup-window", false, true, CloseAction::Pass, false},
      {"login", true, true, CloseAction::Pass, false},
      {"chat-window", false, false, CloseAction::Pass, false},
      {"Main", false, true, CloseAction::Pass, false},
  };
  for (const auto& c : cases) {
    bool asked = false;
    // The setting is passed as a function and not as a value, which lets the test see whether it
    // was read.
    auto action = decide_close(c.label, c.exit_requested, [&] {
      asked = true;
      return c.close_to_tray;
    });
    EXPECT_EQ(action, c.want) << c.label << c.exit_requested << c.close_to_tray;
    EXPECT_EQ(asked, c.asks_settings) << c.label;
  }
}

// Records the texts it is given; fails on an id it does not know.
class FakeTray final : public shell::TrayIcon {
 public:
  // `std::less<>` allows a lookup by `string_view` without building a string first.
  std::map<std::string, std::string, std::less<>> texts{
      {"show", "显示主窗口"}, {"check_update", "检查更新"}, {"quit", "退出"}};
  // The id whose update is refused; a test sets it to break a series of updates in the middle.
  std::string fail_on;
  Status set_item_text(std::string_view id, std::string_view text) override {
    // Returns before the map is touched, so a refused item keeps its old text.
    if (id == fail_on) return err("menu item is gone");
    texts[std::string(id)] = text;
    return {};
  }
  std::string item_text(std::string_view id) const override {
    auto it = texts.find(id);
    return it == texts.end() ? "" : it->second;
  }
};

// Stores what is delivered without any waiting or locking, which is enough for commands that
// answer on the calling thread.
class Answer final : public cmd::Responder {
 public:
  bool ok = false;
  std::string json;

 protected:
  void deliver(bool o, std::string j) override {
    ok = o;
    json = std::move(j);
  }
};

struct Reply {
  bool ok;
  std::string json;
};

// Reads the answer straight after `dispatch`, so it suits only commands that answer before that
// returns. The context has no app and no runtime, just the state.
Reply call(const cmd::CommandTable& table, const cmd::StateRegistry& state, const char* name,
           json::Value args) {
  auto responder = std::make_shared<Answer>();
  cmd::Context ctx{nullptr, nullptr, &state};
  // Not an `ASSERT_TRUE`, since those can be used only in functions that return nothing.
  EXPECT_TRUE(table.dispatch({name, std::move(args), "main", responder}, ctx)) << name;
  return {responder->ok, responder->json};
}

TEST(LifecycleCommands, TrayTextsFlagsAndExit) {
  cmd::CommandTable table;
  register_lifecycle_commands(table);
  cmd::StateRegistry state;
  auto tray = std::make_shared<FakeTray>();
  // The commands and this test share one tray, so the test can look at the texts the commands have
  // set.
  state.manage(std::make_shared<TrayMenuItems>(TrayMenuItems{tray}));

  auto r = call(table, state, "update_tray_menu",
                {{"showText", "Show"}, {"checkUpdateText", ""}, {"quitText", "Quit"}});
  EXPECT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(tray->texts["show"], "Show");
  EXPECT_EQ(tray->texts["check_update"], "");
  EXPECT_EQ(tray->texts["quit"], "Quit");

  // The first failure stops: earlier items keep their new text, later ones the old.
  tray->fail_on = "check_update";
  r = call(table, state, "update_tray_menu",
           {{"showText", "A"}, {"checkUpdateText", "B"}, {"quitText", "C"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, "\"menu item is gone\"");
  EXPECT_EQ(tray->texts["show"], "A");
  EXPECT_EQ(tray->texts["quit"], "Quit");

  r = call(table, state, "update_tray_menu", {{"showText", "A"}, {"quitText", "C"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(tray->texts["show"], "A");

  // These commands take no arguments, so the empty value is enough.
  EXPECT_EQ(call(table, state, "is_devtools_enabled", {}).json, "false");
  // The command reads the shared flags when it is called, so a change made after registration
  // shows. The flag is put back below for other tests in the process.
  start_flags().ga4_debug = true;
  EXPECT_EQ(call(table, state, "is_ga4_debug_enabled", {}).json, "true");
  start_flags().ga4_debug = false;

  // Must come before the request: `request_exit` raises the flag, and nothing in this test lowers
  // it again.
  EXPECT_FALSE(exit_requested());
  EXPECT_EQ(call(table, state, "request_exit", {}).json, "null");
  EXPECT_TRUE(exit_requested());
}

}  // namespace
}  // namespace tw::app
