// Adding, removing and reading channels through the platform's tool: the
// exact argument lists, streamed progress, secrets kept out of every log and
// progress line, and names passed on unchanged unless they would read as an
// option.
#include "commands/channels/manage.h"

#include <algorithm>

#include "tests/commands/channels/test_support.h"

namespace tw::commands::channels {
namespace {

using json::Value;
using testing::argvs;
using testing::ChannelCommands;
using testing::LogCapture;
using testing::text_json;
using testing::V;

// Each test sends commands by name through `call`, then compares the answer's JSON text with what
// the fake platform recorded: `argvs(home)` for the argument lists and `deploy_lines()` for the
// progress lines. Without a script the fake platform remembers added channels, so the first test's
// steps depend on their order. The others use `home.control` to set what the tool prints and how
// it exits. A `LogCapture` has to exist before the call whose log lines are read.
TEST_F(ChannelCommands, AddThenListThenRemoveAgainstThePlatform) {
  auto added = call("add_channel", {{"channel", "telegram"}, {"flags", V{}}});
  ASSERT_TRUE(added.ok) << added.json;
  // The answer is the tool's whole output with its line breaks; the progress lines below hold the
  // same text split, without them.
  EXPECT_EQ(added.json, text_json("Adding channel telegram...\nChannel telegram added.\n"));
  // `back()` is the latest run only, so this has to come before `list_channels`, which starts the
  // tool as well.
  EXPECT_EQ(argvs(home).back(), (V{"channels", "add", "--channel", "telegram"}));
  EXPECT_EQ(deploy_lines(), (V{"Adding channel telegram...", "Channel telegram added."}));
  EXPECT_EQ(
      call("list_channels").json,
      R"([{"id":"telegram","name":"Telegram","enabled":true,"status":"configured","account":"default"}])");

  auto removed = call("remove_channel", {{"channel", "telegram"}});
  EXPECT_EQ(removed.json, "true");
  // The caller gives only the channel; `--delete` is added by the command.
  EXPECT_EQ(argvs(home).back(), (V{"channels", "remove", "--channel", "telegram", "--delete"}));
  EXPECT_EQ(call("list_channels").json, "[]");

  LogCapture logs;
  // The channel is already gone, so the tool itself refuses. Its text becomes the error answer,
  // and `text_json` escapes the quotes inside it.
  auto again = call("remove_channel", {{"channel", "telegram"}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.json, text_json("Channel \"telegram\" is not configured"));
  EXPECT_NE(logs.text().find("[channels] remove_channel 'telegram' 失败: Channel \"telegram\" is "
                             "not configured"),
            std::string::npos);
}

TEST_F(ChannelCommands, FlagValuesNeverReachALogOrProgressLine) {
  // The tool repeats what it was given, on both streams, and then fails.
  const std::string token = "123456:AAH-secret-bot-token";
  // An app id stands behind a flag whose name does not sound secret; it has to be masked like the
  // token.
  const std::string app_id = "cli_a1b2c3";
  home.control(Value::array({{{"match", V{"add"}},
                              {"stdout", "using token " + token + " for app " + app_id + "\n"},
                              {"stderr", "rejected " + token + "\n"},
                              {"exit", 1}}}));
  LogCapture logs;
  // "My Bot" contains a space and must still be masked as one value, giving `--name ***` in the
  // log.
  const V flags = {"--bot-token", token, "--app-id", app_id, "--name", "My Bot"};
  auto answer = call("add_channel", {{"channel", "telegram"}, {"flags", flags}});
  ASSERT_FALSE(answer.ok);
  // A failed run answers with the error stream alone, trimmed and masked; the line from standard
  // output shows up only as progress.
  EXPECT_EQ(answer.json, text_json("rejected ***"));
  // Masking may touch only what is reported. If it changed the argument list too, the tool would
  // be configured with asterisks.
  V want_argv = {"channels", "add", "--channel", "telegram"};
  want_argv.insert(want_argv.end(), flags.begin(), flags.end());
  EXPECT_EQ(argvs(home).back(), want_argv) << "the tool receives the real values";
  EXPECT_EQ(deploy_lines(), (V{"using token *** for app ***", "rejected ***"}));

  std::string log = logs.text();
  for (const std::string& secret : {token, app_id, std::string("My Bot")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  // Flag names stay readable, so the log still tells which options were given.
  EXPECT_NE(log.find("--bot-token *** --app-id *** --name ***"), std::string::npos) << log;
  EXPECT_NE(log.find("[channels] add_channel: telegram"), std::string::npos) << log;
  EXPECT_NE(log.find("[channels] add_channel 'telegram' 失败: rejected ***"), std::string::npos);
}

TEST_F(ChannelCommands, NamesPassUnchangedAndSilentSuccessIsTrue) {
  // "channels" occurs in both the add and the remove argument list, so this one rule answers both
  // commands.
  home.control(Value::array({{{"match", V{"channels"}}}}));  // exits 0 without output
  // Outer spaces, an inner space, non-ASCII text and nothing at all: each must arrive as exactly
  // one argument. The empty name is passed as an empty argument, not dropped, which would leave
  // `--channel` without a value.
  for (const std::string name : {" padded ", "two words", "飞书", ""}) {
    // Adding answers with the tool's text, so silence gives an empty JSON string, whereas removing
    // answers true whatever was printed.
    EXPECT_EQ(call("add_channel", {{"channel", name}, {"flags", V{}}}).json, text_json(""));
    EXPECT_EQ(argvs(home).back(), (V{"channels", "add", "--channel", name}));
    EXPECT_EQ(call("remove_channel", {{"channel", name}}).json, "true");
    EXPECT_EQ(argvs(home).back(), (V{"channels", "remove", "--channel", name, "--delete"}));
  }
  // After eight silent runs there is no progress line at all, not even an empty one.
  EXPECT_TRUE(deploy_lines().empty());
}

TEST_F(ChannelCommands, LogsWithAndWithoutALineCount) {
  call("add_channel", {{"channel", "slack"}, {"flags", V{}}});
  struct Case {
    Value lines;
    V tail;  // after "channels logs --channel slack"
    std::size_t printed;
  };
  // No count means no `--lines` option, and the fake tool then prints 20 lines. A count of 0 is a
  // real value and must be passed on, not taken for a missing one.
  for (const Case& c :
       {Case{Value(), {}, 20}, Case{100, {"--lines", "100"}, 100}, Case{0, {"--lines", "0"}, 0}}) {
    Value args{{"channel", "slack"}};
    // A null count is left out of the arguments altogether, as a caller without a preference would
    // do.
    if (!c.lines.is_null()) args["lines"] = c.lines;
    auto answer = call("get_channel_logs", args);
    ASSERT_TRUE(answer.ok) << answer.json;
    V want = {"channels", "logs", "--channel", "slack"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(argvs(home).back(), want);
    // Printed lines are counted by their '['. `std::count` returns a signed number, hence the cast
    // of the unsigned expectation.
    EXPECT_EQ(std::count(answer.json.begin(), answer.json.end(), '['), std::ptrdiff_t(c.printed));
  }
  // The spaces around the text are there to show trimming: " no log file " comes back as "no log
  // file".
  home.control(Value::array({{{"match", V{"logs"}}, {"stderr", " no log file \n"}, {"exit", 2}}}));
  auto failed = call("get_channel_logs", {{"channel", "slack"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, text_json("no log file"));
}

TEST_F(ChannelCommands, OptionLikeTextsNeverReachTheTool) {
  struct Case {
    std::string command;
    Value args;
    std::string error;
  };
  // " -telegram" is refused although " padded " is accepted elsewhere, so the check looks past
  // leading spaces for the dash. A lone "-" is refused too. The error text depends on the
  // argument: channel name, plugin package or plugin id.
  for (const Case& c : {
           Case{"add_channel", {{"channel", "--help"}, {"flags", V{}}}, "invalid channel name"},
           Case{"remove_channel", {{"channel", "-x"}}, "invalid channel name"},
           Case{"get_channel_logs", {{"channel", "--lines"}}, "invalid channel name"},
           Case{"launch_channel_login", {{"channel", " -telegram"}}, "invalid channel name"},
           Case{"install_channel_plugin",
                {{"package", "--registry=http://evil"}},
                "invalid plugin package"},
           Case{"uninstall_channel_plugin", {{"id", "-a"}}, "invalid plugin id"},
           Case{"enable_channel_plugin", {{"id", "--all"}}, "invalid plugin id"},
           Case{"disable_channel_plugin", {{"id", "-"}}, "invalid plugin id"},
       }) {
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.json, text_json(c.error)) << c.command;
  }
  // Checked once after all eight commands: the refusal comes before any program is started, the
  // login command included.
  EXPECT_TRUE(home.calls().empty());
}

}  // namespace
}  // namespace tw::commands::channels
