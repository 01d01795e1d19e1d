/*
 * Runs `tidewick` commands against a fake platform that each test deploys in a HOME of its own,
 * then checks what the child received, what the caller got back, and what was logged or sent as
 * events. A test that needs a certain reply writes rules with `home.control` before it calls the
 * runner; without rules the fake gives its default reply. The child's arguments are then read back
 * from the fake's call record, the log text from a `LogCapture` and the streamed lines from a
 * `RecordingSink`, both of which have to exist before the run they observe.
 */
#include "commands/tidewick_sdk/runner.h"

#include <algorithm>

#include "platform/host/process.h"
#include "tests/fakes/elements.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;
using json::Value;

// The fake platform deployed in a HOME of the test's own.
class Runner : public ::testing::Test {
 protected:
  // The check for node comes first because `deploy` links to whatever `machine_node` finds on
  // PATH. A fatal failure here makes GoogleTest skip the test body, so no test runs on a
  // half-built HOME.
  void SetUp() override {
    ASSERT_FALSE(testing::machine_node().empty()) << "the tests need node on PATH";
    home.deploy();
    host::set_process_path(std::nullopt);
  }
  // Gives an empty vector when the fake recorded no call, so a comparison fails with a readable
  // difference instead of `back()` running on an empty list.
  V last_argv() {
    auto calls = home.calls();
    if (calls.empty()) return {};
    return calls.back()["argv"].get<V>();
  }
  // GoogleTest builds a new fixture object for each test, so rules and recorded calls don't carry
  // over from one test to the next. HOME is already set to the temporary folder when `SetUp`
  // deploys into it.
  testing::PlatformHome home;
};

TEST_F(Runner, ChildReceivesTheExactArgumentsAndThePath) {
  // Spaces, quotes, an empty string and a trailing backslash are what a shell or a second round of
  // quoting would change, so equality below shows that each argument arrives as one unchanged
  // element.
  V args = {"channels", "add",           "my channel",  "say \"hi\"",
            "",         "back\\slash\\", "--bot-token", "123:abc"};
  testing::LogCapture logs;
  auto out = run_cmd(args);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "channels add: ok\n");
  EXPECT_EQ(last_argv(), args);
  std::string child_path = home.last_call()["path"];
  // `rfind` with position 0 only tests the start of the string: the deployed node folder has to be
  // the first PATH entry of the child.
  EXPECT_EQ(child_path.rfind(home.node_bin().string() + ":", 0), 0u) << child_path;

  std::string log = logs.text();
  // The child got the real token, as the argv comparison shows; only the logged command line
  // replaces it with `***`.
  EXPECT_EQ(log.find("123:abc"), std::string::npos) << log;
  EXPECT_NE(log.find("[runner] run_cmd: "), std::string::npos);
  EXPECT_NE(log.find("--bot-token ***"), std::string::npos);
  EXPECT_NE(log.find("[runner] 命令执行成功: cmd="), std::string::npos);
  // The run logs its own start and outcome; the process description's lines are not repeated.
  EXPECT_EQ(log.find("[runner] 使用已部署的 tidewick 入口"), std::string::npos) << log;
  EXPECT_EQ(log.find("[runner] build_command"), std::string::npos) << log;
}

// The error text is the trimmed stderr without its colour sequences, or a fixed sentence when
// trimming leaves nothing, as with " \n\t ". A child ended by a signal has no exit code, which the
// log shows as `None`.
TEST_F(Runner, RunCmdFailureTexts) {
  struct Case {
    Value rule;
    std::string error;
    std::string logged;
  };
  for (const Case& c : {
           Case{{{"stderr", " \n\t "}, {"exit", 2}},
                "Command failed with no error output",
                "exit_code=Some(2)"},
           Case{{{"stderr", "\x1b[31mboom\x1b[0m\n"}, {"exit", 1}}, "boom", "stderr=boom"},
           // Trimmed once, before the escape sequences go.
           Case{{{"stderr", "\x1b[31m  boom \x1b[0m\n"}, {"exit", 1}}, "  boom ", "stderr=  boom "},
           Case{{{"stderr", "killed\n"}, {"signal", "SIGKILL"}}, "killed", "exit_code=None"},
       }) {
    // The case is const, so the rule is copied before the match is added; the control file is
    // written anew for each case.
    Value rule = c.rule;
    rule["match"] = V{"doctor"};
    home.control(Value::array({rule}));
    testing::LogCapture logs;
    auto out = run_cmd({"doctor"});
    ASSERT_FALSE(out.ok()) << c.error;
    EXPECT_EQ(out.error(), c.error);
    EXPECT_NE(logs.text().find(c.logged), std::string::npos) << logs.text();
  }
}

// The size limit applies to the log alone. The caller gets all 5000 bytes.
TEST_F(Runner, RunCmdLogsACutButReturnsEverything) {
  home.control(Value::array({{{"match", V{"models"}}, {"stdout_bytes", 5000}}}));
  testing::LogCapture logs;
  auto out = run_cmd({"models", "list", "--json"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->size(), 5000u);
  std::string log = logs.text();
  auto at = log.find("[runner] stdout:\n");
  ASSERT_NE(at, std::string::npos);
  // The search starts at the stdout heading, so a cut mark of some earlier record can't be taken
  // for this one.
  auto cut = log.find("...(截断)", at);
  ASSERT_NE(cut, std::string::npos);
  // `at` is where the heading starts, so its length is subtracted to leave only the logged output,
  // at most 2000 bytes.
  EXPECT_LE(cut - at - std::string("[runner] stdout:\n").size(), 2000u);
}

TEST_F(Runner, StartFailureIsReported) {
  // Removes the link in the tools tree, not the machine's own node. PATH is then pointed at a
  // folder without a node, so none can be found there either. This has to follow `SetUp`, which
  // needs the real PATH to deploy.
  fs::remove(home.node_bin() / "node");
  fakes::EnvGuard path("PATH", (home.home() / "empty").string());
  auto out = run_cmd({"--version"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(),
            "Failed to execute tidewick: 未找到已部署的 tidewick 入口 (node 与 tidewick.mjs)");
  testing::RecordingSink sink;
  auto logged = run_cmd_with_logs(sink, {"--version"});
  ASSERT_FALSE(logged.ok());
  EXPECT_EQ(logged.error(),
            "Failed to spawn tidewick: 未找到已部署的 tidewick 入口 (node 与 tidewick.mjs)");
  // This call has no error text to return: a failed start is `nullopt`, while a command that ran
  // and failed is a pair holding false.
  EXPECT_EQ(run_subcmd_with_args({"gateway", "stop"}), std::nullopt);
}

// The same output takes two forms. The collected text keeps blank lines and colour sequences,
// turns "\r\n" into "\n" and ends the last line with a newline; the events drop blank and
// whitespace-only lines and the colour sequences. Stderr reaches the events but not the collected
// text.
TEST_F(Runner, StreamedLinesAndCollectedText) {
  home.control(Value::array({{{"match", V{"plugins"}},
                              {"stdout", "a\n\n\x1b[32mb\x1b[0m\r\nlast"},
                              {"stderr", "warn 1\n\n  \nwarn 2\n"}}}));
  testing::RecordingSink sink;
  auto out = run_cmd_with_logs(sink, {"plugins", "install", "x"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "a\n\n\x1b[32mb\x1b[0m\nlast\n");
  EXPECT_EQ(sink.lines(), (V{"a", "b", "last", "warn 1", "warn 2"}));
  EXPECT_EQ(fakes::first_of(sink.payloads()), "{\"line\":\"a\"}");
}

// The byte 0xff can't occur in UTF-8. The line must survive with U+FFFD in its place, both in the
// text and in the event, rather than be dropped or fail the run.
TEST_F(Runner, StreamedRunKeepsInvalidUtf8Lines) {
  home.control(Value::array({{{"match", V{"skills"}}, {"stdout_hex", "6f6bff0a"}}}));
  testing::RecordingSink sink;
  auto out = run_cmd_with_logs(sink, {"skills", "install", "s"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "ok\xEF\xBF\xBD\n");
  EXPECT_EQ(sink.lines(), V{"ok\xEF\xBF\xBD"});
}

// 100000 bytes are more than a Linux pipe holds by default (64 KiB), so a runner that read stdout
// to its end before touching stderr could leave the child blocked on a full pipe.
TEST_F(Runner, StreamedRunWithMuchStderrFirst) {
  home.control(Value::array(
      {{{"match", V{"channels"}}, {"stderr_bytes", 100000}, {"stdout", "out 1\nout 2\n"}}}));
  testing::RecordingSink sink;
  auto out = run_cmd_with_logs(sink, {"channels", "remove"});
  ASSERT_TRUE(out.ok()) << out.error();
  auto lines = sink.lines();
  // The fake's filler comes in lines of 99 x and a newline, so 100000 bytes make 1000 lines. They
  // follow the two stdout lines in the sink.
  ASSERT_EQ(lines.size(), 2u + 1000u);
  EXPECT_EQ(lines[0], "out 1");
  EXPECT_EQ(lines[1], "out 2");
  EXPECT_EQ(lines[2], std::string(99, 'x'));
}

TEST_F(Runner, StreamedFailureAndMasks) {
  home.control(
      Value::array({{{"match", V{"channels"}}, {"stderr", "  bad token  \n"}, {"exit", 3}}}));
  testing::RecordingSink sink;
  testing::LogCapture logs;
  V args = {"channels", "add", "--channel", "feishu", "--app-id", "cli_123", "--token", "tk"};
  // `cli_123` is hidden through the mask set given here, while the value of `--token` is hidden
  // without being listed.
  auto out = run_cmd_with_logs(sink, args, MaskSet{"cli_123"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "bad token");
  EXPECT_EQ(last_argv(), args);
  std::string log = logs.text();
  EXPECT_EQ(log.find("cli_123"), std::string::npos) << log;
  EXPECT_EQ(log.find(" tk"), std::string::npos) << log;
  EXPECT_NE(log.find("--app-id *** --token ***"), std::string::npos) << log;
  EXPECT_NE(log.find("exit_code=Some(3)"), std::string::npos);
}

TEST_F(Runner, ShownOutputNeverCarriesTheGatewayTokenOrACredential) {
  // The gateway token appears in no argument; the runner can only learn it from this file, so it
  // must be written before the first run.
  testing::write_text(home.config_file(),
                      R"({"gateway": {"auth": {"token": "gw-0123456789abcdef"}}})");
  const std::string said =
      "Dashboard: http://127.0.0.1:18789/#token=gw-0123456789abcdef\n"
      "token gw-0123456789abcdef, bot s3cr3t-bot, url https://u:pw@r.example/?key=k9\n";
  // An empty match applies to every call, so all three runs below print the same text on both
  // streams.
  home.control(Value::array({{{"match", V{}}, {"stdout", said}, {"stderr", said}}}));
  testing::LogCapture logs;
  testing::RecordingSink sink;
  // The bot token is a credential of this run's own arguments.
  auto streamed = run_cmd_with_logs(sink, {"channels", "add", "--bot-token", "s3cr3t-bot"});
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  // Here the credential is joined to its flag with `=`, and has to be recognised in that form too.
  ASSERT_TRUE(run_cmd({"plugins", "list", "--token=s3cr3t-bot"}).ok());
  auto install = run_subcmd_with_args({"gateway", "install"});
  ASSERT_TRUE(install.has_value());

  const std::string dashboard = "Dashboard: http://127.0.0.1:18789/#token=***";
  const std::string rest = "token ***, bot ***, url https://***@r.example/?key=***";
  EXPECT_EQ(sink.lines(), (V{dashboard, rest, dashboard, rest}));
  // The install run has no bot token among its arguments, so that word is ordinary text to it; the
  // gateway token and the URL parts are still masked.
  const std::string unknown_to_it = "token ***, bot s3cr3t-bot, url https://***@r.example/?key=***";
  // `said` already ends with a newline and the runner joins stdout and stderr with another, hence
  // the empty line between the halves.
  EXPECT_EQ(install->first,
            dashboard + "\n" + unknown_to_it + "\n\n" + dashboard + "\n" + unknown_to_it + "\n");
  EXPECT_EQ(*streamed, said) << "the collected output is data for the caller, unchanged";
  const std::string log = logs.text();
  for (std::string secret : {"gw-0123456789abcdef", "u:pw", "k9"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  EXPECT_NE(log.find("[gateway] [\"gateway\", \"install\"] stdout: Dashboard"), std::string::npos);
  EXPECT_NE(log.find("[runner] stdout:\n" + dashboard + "\n" + rest), std::string::npos) << log;
}

// The text is stdout, a newline, then stderr: "o" and "e" give "o\ne", and a command that prints
// nothing gives a lone "\n". The flag tells whether the command succeeded.
TEST_F(Runner, SubcommandOutputAndFlag) {
  home.control(Value::array(
      {{{"match", V{"gateway", "stop"}}},
       {{"match", V{"gateway", "install"}}, {"stdout", "o"}, {"stderr", "e"}, {"exit", 1}}}));
  EXPECT_EQ(run_subcmd_with_args({"gateway", "stop"}), std::make_pair(std::string("\n"), true));
  EXPECT_EQ(run_subcmd_with_args({"gateway", "install"}),
            std::make_pair(std::string("o\ne"), false));
}

TEST_F(Runner, SubcommandLimitHolds) {
  // The fake hangs after writing. On a loaded machine Node.js alone can take
  // longer than the limit to start, so the written line may not have come yet;
  // that what came is kept is shown where the start can be awaited
  // (ChildCapture.DeadlineKillsTheGroupEvenWhenAGrandchildHoldsThePipes).
  home.control(Value::array({{{"match", V{"gateway"}}, {"stdout", "partial\n"}, {"hang", true}}}));
  testing::LogCapture logs;
  auto got = run_subcmd_with_args({"gateway", "stop"}, std::chrono::seconds(1));
  // Running out of time still yields a value, with the flag false; `nullopt` is kept for a command
  // that never started.
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->second);
  // "partial\n\n" is the written line plus the joining newline; a lone "\n" means nothing had
  // arrived.
  EXPECT_TRUE(got->first == "partial\n\n" || got->first == "\n") << got->first;
  std::string log = logs.text();
  EXPECT_NE(log.find("(超时=1s)"), std::string::npos) << log;
  EXPECT_NE(log.find("[\"gateway\", \"stop\"] 执行超时 (1s)，已强制终止进程组"), std::string::npos)
      << log;
}

// Without a count the `--lines` option is left out altogether, so the tool's own default applies.
TEST_F(Runner, ChannelLogsArguments) {
  ASSERT_TRUE(channel_logs("telegram", std::nullopt).ok());
  EXPECT_EQ(last_argv(), (V{"channels", "logs", "--channel", "telegram"}));
  ASSERT_TRUE(channel_logs("telegram", 200).ok());
  EXPECT_EQ(last_argv(), (V{"channels", "logs", "--channel", "telegram", "--lines", "200"}));
}

// A tool that prints far more than asked: only the asked lines come back,
// and never more than the byte bound.
TEST_F(Runner, ChannelLogsKeepOnlyTheTail) {
  // 3000050 bytes of filler are 30000 lines of 100 bytes and a last piece of 50 x without a
  // newline.
  home.control(
      Value::array({{{"match", V{"logs"}}, {"stdout", "first\n"}, {"stdout_bytes", 3000050}}}));
  auto hundred = channel_logs("telegram", 100);
  ASSERT_TRUE(hundred.ok()) << hundred.error();
  // The unfinished last piece counts as a line, so 100 lines are 99 full ones and that piece: 99
  // newlines and 9950 bytes.
  EXPECT_EQ(std::count(hundred->begin(), hundred->end(), '\n'), 99);
  EXPECT_EQ(hundred->size(), 99 * 100u + 50u);
  EXPECT_EQ(hundred->substr(hundred->size() - 50), std::string(50, 'x'));

  auto all = channel_logs("telegram", std::nullopt);
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_LE(all->size(), kChannelLogBytes);
  // With no count only the byte bound applies. The result falls short of it by less than one
  // 100-byte line, and starts with text, not with a newline.
  EXPECT_GT(all->size(), kChannelLogBytes - 100);
  EXPECT_EQ(all->find("first"), std::string::npos);
  EXPECT_EQ(all->front(), 'x');
}

// Exit code 7 is still an ok result here, unlike in `run_cmd`, which turns a failing exit into an
// error. Both streams come back apart, with nothing trimmed or added.
TEST_F(Runner, CaptureReturnsOutcomeUnjudged) {
  home.control(
      Value::array({{{"match", V{"models"}}, {"stdout", "{}"}, {"stderr", "w"}, {"exit", 7}}}));
  auto got = run_cli_capture("tidewick", {"models", "status", "--json"});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->stdout_text, "{}");
  EXPECT_EQ(got->stderr_text, "w");
  EXPECT_EQ(got->exit_code, 7);
  EXPECT_FALSE(got->success);
}

}  // namespace
}  // namespace tw::sdk
