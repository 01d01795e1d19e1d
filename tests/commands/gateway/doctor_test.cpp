/*
 * Tests how the text a doctor run prints becomes a list of checks, and how the doctor and repair
 * commands report a run. The DoctorReport tests hand text straight to the parser and the
 * summarizer and start no process. The DoctorCommands tests script the platform's answer, or take
 * the deployment away, and then go through call to compare its JSON answer, the deploy events and
 * the captured log. The script or the removal has to come before call. Events pile up in app
 * within one test, so repeated calls must skip the earlier lines.
 */
#include "commands/gateway/doctor.h"

#include "tests/commands/gateway/platform_test_support.h"
#include "tests/fakes/elements.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
using json::Value;
using V = std::vector<std::string>;

// A report as the platform's doctor prints it.
const std::string kReport =
    "Tidewick doctor 2026.1\n"
    "┌  Tidewick doctor\n"
    "│\n"
    "◇  Config ─────────────────────────╮\n"
    "│                                  │\n"
    "│  Config file found               │\n"
    "│  No errors found                 │\n"
    "│                                  │\n"
    "├──────────────────────────────────╯\n"
    "│\n"
    "◇  Gateway ────────────────────────╮\n"
    "│                                  │\n"
    "│  Fix: run tidewick gateway install│\n"
    "│  - service is not installed      │\n"
    "├──────────────────────────────────╯\n"
    "◇  Skills ─────────────────────────╮\n"
    "│  3 optional checks skipped       │\n"
    "├──────────────────────────────────╯\n"
    "◇  Plugins\n"
    "│  All plug-ins loaded             │\n"
    "└  Done\n";

// Turning the checks into JSON values lets a whole list be compared with == and printed by
// GoogleTest when it differs.
std::vector<Value> as_values(const std::vector<gateway::DoctorCheck>& checks) {
  std::vector<Value> out;
  for (const auto& c : checks)
    out.push_back({{"check", c.check}, {"status", c.status}, {"message", c.message}});
  return out;
}

TEST(DoctorReport, SectionsOfARealReport) {
  // Gateway's message is empty because its only lines are a "Fix:" line and a dash item, and
  // neither kind is taken as the message. The text above the first ◇ makes no item of its own, and
  // Plugins is found although its header has no rule.
  EXPECT_EQ(as_values(gateway::parse_doctor_sections(kReport)),
            (std::vector<Value>{
                {{"check", "Config"}, {"status", "fail"}, {"message", "Config file found"}},
                {{"check", "Gateway"}, {"status", "fail"}, {"message", ""}},
                {{"check", "Skills"}, {"status", "warn"}, {"message", "3 optional checks skipped"}},
                {{"check", "Plugins"}, {"status", "pass"}, {"message", "All plug-ins loaded"}},
            }));
}

TEST(DoctorReport, ParserEdgeCases) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Value> expected;
  };
  auto item = [](std::string check, std::string status, std::string message) {
    return Value{{"check", check}, {"status", status}, {"message", message}};
  };
  // The message is the first usable line of a section, so in the case with early content "early
  // line" wins over "later". A line that starts with "Fixed" or a dash is passed over as a
  // message, which leaves "x", but without the colon it does not turn the status to fail. Text
  // without any header gives an empty list, not an error.
  std::vector<Case> cases = {
      {"no header at all", "just text\n│ content\n", {}},
      {"empty", "", {}},
      {"header alone gives an empty title", "◇\n│ fine\n", {item("", "pass", "fine")}},
      {"header without rule keeps the whole rest",
       "◇◇  Node runtime  v22 \n│ ok line\n",
       {item("Node runtime  v22", "pass", "ok line")}},
      {"content before the first header counts for it",
       "│ early line │\nplain before\n◇ A ─╮\n│ later\n",
       {item("A", "pass", "early line")}},
      {"plain lines inside a section are collected",
       "◇ A ─╮\nstatus: Missing token\n",
       {item("A", "fail", "status: Missing token")}},
      {"short lines are plain lines", "◇ A\nok\n│\n", {item("A", "pass", "ok")}},
      {"corners are skipped", "◇ A\n├ error here\n└ fail\n┌ warn\n", {item("A", "pass", "")}},
      {"fix without colon is not a failure",
       "◇ A\n│ Fixed everything\n│ - done\n│ x\n",
       {item("A", "pass", "x")}},
      {"warn word", "◇ A\n│ WARNING: low disk\n", {item("A", "warn", "WARNING: low disk")}},
      {"CRLF lines", "◇ A ─╮\r\n│ Not Ready\r\n", {item("A", "fail", "Not Ready")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(as_values(gateway::parse_doctor_sections(c.text)), c.expected) << c.name;
}

TEST(DoctorReport, MessageCut) {
  struct Case {
    std::string line;
    std::string message;
  };
  // This character takes two bytes in UTF-8. The limit counts bytes, so a cut can fall in the
  // middle of it.
  std::string e_acute = "\xC3\xA9";
  for (const Case& c : {
           // 120 bytes is the longest message kept whole. With 121 bytes the text is cut to 117,
           // because the ellipsis itself takes three bytes and 117 + 3 = 120. In the last case 115
           // + 2 = 117, so the accented character just fits. In the one before it, 116 + 2 = 118
           // is too long and the result is 116 + 3 = 119 bytes.
           Case{std::string(120, 'a'), std::string(120, 'a')},
           Case{std::string(121, 'a'), std::string(117, 'a') + "…"},
           // A character that straddles byte 117 is left out whole.
           Case{std::string(116, 'a') + e_acute + "bbbb", std::string(116, 'a') + "…"},
           Case{std::string(115, 'a') + e_acute + "bbbb", std::string(115, 'a') + e_acute + "…"},
       }) {
    // The "Fix:" line and the dash item come first on purpose: they are passed over, so the
    // message has to come from the third line.
    auto check = gateway::summarize_doctor_lines("T", {"Fix: x", "-y", c.line});
    EXPECT_EQ(check.message, c.message) << c.line.size();
    EXPECT_LE(check.message.size(), 120u);
  }
}

class DoctorCommands : public testing::PlatformCommands {
 protected:
  // Wraps one rule in the array that home.control takes. The match words need not be the whole
  // argument list: the rule for "doctor" also answers a run that adds --non-interactive.
  void answer(const Value& rule) { home.control(Value::array({rule})); }
  // Neither a deployment nor a Node.js on the children's PATH: nothing starts.
  void remove_deployment() {
    // Both steps are needed. Removing the tools takes the deployment away, and pointing PATH at
    // the home folder keeps a Node.js installed on the machine from being found instead.
    fs::remove_all(home.tools());
    host::set_process_path(home.home().string());
  }
};

TEST_F(DoctorCommands, RunDoctorParsesAndStreamsTheOutput) {
  // Exit code 1 goes with a report that has sections. The command must still succeed, because a
  // doctor that finds problems is an answer and not a failed run.
  answer({{"match", V{"doctor"}},
          {"stdout", "\x1b[1m" + kReport},
          {"stderr", "  \x1b[33mwarn: slow disk\x1b[0m  \n"},
          {"exit", 1}});
  testing::LogCapture logs;
  auto got = call("run_doctor", {{"tidewickBin", "ignored"}});
  ASSERT_TRUE(got.ok) << got.json;
  Value checks = Value::parse(got.json);
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(checks[0]["check"], "Config");
  // Declared field order on the wire.
  EXPECT_EQ(got.json.rfind(R"([{"check":"Config","status":"fail","message":"Config file)", 0), 0u);
  // The tidewickBin argument leaves no trace in the arguments the platform receives.
  EXPECT_EQ(home.last_call()["argv"], (V{"doctor", "--non-interactive"}));

  auto events = deploy_logs();
  // The first two events are the start line and the elapsed time, and at least one line of output
  // has to follow. Since the elapsed time comes before the output, the output is handed on after
  // the run has ended.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], (Value{{"line", "正在执行 tidewick doctor --non-interactive ..."},
                              {"i18n_key", "cli.doctor_running"}}));
  EXPECT_EQ(events[1]["i18n_key"], "cli.doctor_elapsed");
  EXPECT_TRUE(events[1]["i18n_params"]["elapsed_secs"].is_number_float());
  std::string elapsed_line = events[1]["line"];
  EXPECT_EQ(elapsed_line.rfind("doctor 检查耗时: ", 0), 0u);
  EXPECT_EQ(fakes::last_of(elapsed_line), 's');
  auto lines = deploy_lines();
  // Skips the start line and the elapsed line, so that front and back are the first and last lines
  // of the platform's own output.
  V output(lines.begin() + 2, lines.end());
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.front(), "Tidewick doctor 2026.1");  // before the first header, still shown
  EXPECT_EQ(output.back(), "warn: slow disk");          // stderr last, trimmed and cleaned
  // Lines are shown with their box borders, unlike the messages in the checks, and a count of 1
  // shows that none is sent twice.
  EXPECT_EQ(std::count(output.begin(), output.end(), "│  Config file found               │"), 1);
  EXPECT_NE(logs.text().find("[cli] run_doctor 耗时: "), std::string::npos);
}

TEST_F(DoctorCommands, TheGatewayTokenNeverReachesTheReportLinesOrLog) {
  const std::string token = "0f1e2d3c-4b5a-4697-8877-665544332211";
  // The token has to be in the configuration before the run, since this is the value expected to
  // be masked. The "abc" in the URL below is not configured anywhere and has to be hidden as well.
  testing::write_text(home.config_file(),
                      Value{{"gateway", {{"auth", {{"token", token}}}}}}.dump());
  const std::string said = "\xE2\x97\x87  Gateway\n\xE2\x94\x82  token " + token +
                           " rejected\n\xE2\x94\x82  see http://127.0.0.1:1/?token=abc\n";
  // One rule serves both commands below, because it matches on "doctor" alone.
  answer({{"match", V{"doctor"}}, {"stdout", said}, {"stderr", "auth " + token + "\n"}});
  testing::LogCapture logs;
  auto check = call("run_doctor", Value::object());
  ASSERT_TRUE(check.ok) << check.json;
  EXPECT_EQ(Value::parse(check.json)[0]["message"], "token *** rejected");
  auto fix = call("run_doctor_fix", Value::object());
  ASSERT_TRUE(fix.ok) << fix.json;
  // Goes over the raw payloads of both runs, so a secret in a parameter would be caught as well as
  // one in a line.
  for (const auto& e : app.events())
    for (std::string secret : {token, std::string("abc")})
      EXPECT_EQ(e.payload.find(secret), std::string::npos) << e.payload;
  const auto lines = deploy_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "auth ***"), lines.end());
  const std::string log = logs.text();
  EXPECT_EQ(log.find(token), std::string::npos) << log;
  // Finding the masked line shows that the report did reach the log. Without this, an empty log
  // would pass the check above.
  EXPECT_NE(log.find("token *** rejected"), std::string::npos) << log;
}

TEST_F(DoctorCommands, OutputWithoutSectionsGivesOneItem) {
  struct Case {
    int exit_code;
    std::string expected;
  };
  for (const Case& c :
       {Case{0, R"([{"check":"doctor","status":"pass","message":"Check passed"}])"},
        Case{1, R"([{"check":"doctor","status":"fail","message":"Check failed"}])"}}) {
    // With no sections in the output there is nothing to parse, so the exit code alone decides: 0
    // gives pass and 1 gives fail. The caller still receives one item and not an empty list.
    answer({{"match", V{"doctor"}}, {"stdout", ""}, {"exit", c.exit_code}});
    auto got = call("run_doctor");
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(got.json, c.expected);
  }
}

TEST_F(DoctorCommands, RunDoctorThatCannotStart) {
  remove_deployment();
  testing::LogCapture logs;
  auto got = call("run_doctor", {{"tidewickBin", nullptr}});
  ASSERT_FALSE(got.ok);
  // A failed call answers with a JSON string. Parsing it gives the bare text, which the event and
  // the log line below must repeat word for word.
  std::string e = Value::parse(got.json);
  EXPECT_EQ(e.rfind("Failed to spawn tidewick doctor: ", 0), 0u) << e;
  auto events = deploy_logs();
  // The elapsed time is reported even when the process could not start, between the start line and
  // the failure.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["i18n_key"], "cli.doctor_elapsed");
  EXPECT_EQ(events[2], (Value{{"line", "doctor 检查失败: " + e},
                              {"i18n_key", "cli.doctor_failed"},
                              {"i18n_params", {{"error", e}}}}));
  EXPECT_NE(logs.text().find("[WARN][tidewick_app_lib::commands::cli] [cli] run_doctor 失败: " + e),
            std::string::npos);
}

TEST_F(DoctorCommands, FixExitCodes) {
  struct Case {
    int exit_code;
    std::string stderr_text;
    std::string answer;
    std::string last_line;
  };
  for (const Case& c : {
           Case{0, "", "true", "doctor --fix 修复完成 ✅"},
           Case{2, "", "false", "doctor --fix 退出码非零: "},
           Case{3, "  bad thing\n", "false", "doctor --fix 退出码非零: bad thing"},
       }) {
    // app keeps the lines of the earlier cases, so this count marks where the lines of the present
    // run begin.
    std::size_t before = deploy_lines().size();
    answer({{"match", V{"doctor", "--fix"}},
            {"stdout", "fixing 1\n\n  fixing 2  \n"},
            {"stderr", c.stderr_text},
            {"exit", c.exit_code}});
    auto got = call("run_doctor_fix");
    // A non-zero exit is still a successful call. Its answer is false, and an error is left for a
    // run that cannot start.
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(got.json, c.answer);
    auto all = deploy_lines();
    V lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // Four is the minimum: the start line, two output lines and the closing line. The blank line
    // in the output is dropped and the spaces around "fixing 2" are trimmed.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "正在执行 tidewick doctor --fix ...");
    EXPECT_EQ(lines[1], "fixing 1");
    EXPECT_EQ(lines[2], "fixing 2");
    EXPECT_EQ(lines.back(), c.last_line);
    // Only the success line carries a translation key. The line for a non-zero exit is plain text
    // that ends with the trimmed stderr, or with nothing when stderr is empty.
    EXPECT_EQ(fakes::last_of(deploy_logs()).contains("i18n_key"), c.exit_code == 0);
  }
  EXPECT_EQ(home.last_call()["argv"], (V{"doctor", "--fix", "--non-interactive"}));
}

TEST_F(DoctorCommands, FixThatCannotStart) {
  remove_deployment();
  auto got = call("run_doctor_fix");
  ASSERT_FALSE(got.ok);
  std::string e = Value::parse(got.json);
  EXPECT_EQ(e.rfind("Failed to spawn tidewick doctor --fix: ", 0), 0u) << e;
  auto events = deploy_logs();
  // The repair reports no elapsed time, so a failed start gives two events here where run_doctor
  // gives three.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (Value{{"line", "doctor --fix 执行失败: " + e},
                              {"i18n_key", "cli.doctor_fix_failed"},
                              {"i18n_params", {{"error", e}}}}));
}

}  // namespace
}  // namespace tw::commands
