/*
 * The tests run the `run_onboard` command against a fake platform tool and check what it hands to
 * the tool, what it shows and what it leaves on disk. A test first sets the fake's answer and,
 * where needed, the configuration, because both are read during the call; then it makes the call
 * and inspects the results. Those are the argument list the fake recorded, the deploy log and
 * deploy error events gathered by the app, captured log text and the configuration file. Events
 * pile up in the app for the length of a test, so tests that loop over cases compare against
 * earlier counts.
 */
#include "commands/gateway/onboard.h"

#include "tests/commands/gateway/platform_test_support.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
using json::Value;
using V = std::vector<std::string>;

// The argument list the tool must receive for the defaults of `skip_call`, without the program's
// own name. The port 18800 here and the one in `skip_call` have to change together.
const V kSkipArgs = {"onboard", "--non-interactive", "--accept-risk", "--mode",
                     "local",   "--auth-choice",     "skip",          "--gateway-port",
                     "18800",   "--gateway-bind",    "loopback",      "--daemon-runtime",
                     "node",    "--skip-skills"};

// Puts one space between arguments and none in front, so {"a", "b"} gives "a b" and an empty list
// gives "". Nothing is quoted, which makes the result good for comparing text but not for
// splitting it again.
std::string joined(const V& args) {
  std::string s;
  for (const auto& a : args)
    s += (s.empty() ? "" : " ") + a;
  return s;
}

class Onboard : public testing::PlatformCommands {
 protected:
  // The fake takes a list of rules, so the single rule is wrapped in an array. Tests that loop
  // call this once per case and rely on the newest rule being the one in force.
  void answer(const Value& rule) { home.control(Value::array({rule})); }
  // Members of `extra` replace the defaults of the same name and the rest stay: passing only a
  // port of 18900 still sends "skip" and a false `installDaemon`. A default cannot be removed this
  // way, so a call with a missing member has to be spelled out.
  Value skip_call(Value extra = Value::object()) {
    Value args = {{"authChoice", "skip"}, {"port", 18800}, {"installDaemon", false}};
    args.update(extra);
    return args;
  }
  // The four Gateway settings the command makes sure of, whatever the outcome.
  void expect_gateway_settings(std::uint16_t port) {
    Value doc = config();
    EXPECT_EQ(doc["gateway"]["port"], port);
    EXPECT_EQ(doc["gateway"]["mode"], "local");
    EXPECT_EQ(doc["gateway"]["controlUi"]["dangerouslyDisableDeviceAuth"], true);
    EXPECT_TRUE(doc["gateway"]["auth"]["token"].is_string());
    // Only the type and length are checked, which leaves the token's value free. A test whose fake
    // writes its own token, such as the 19-character one below, has to compare it directly instead
    // of using this helper.
    EXPECT_EQ(doc["gateway"]["auth"]["token"].get<std::string>().size(), 36u);
  }
  std::string onboard_argv_text() { return joined(home.last_call()["argv"]); }
};

TEST_F(Onboard, SkipRunsTheFourteenArgumentsAndWritesTheGatewaySettings) {
  // With no file beforehand, the settings checked at the end can only come from this call.
  ASSERT_FALSE(fs::exists(home.config_file()));
  // An empty key and the plain tool name must leave the argument list exactly as it is without
  // them.
  auto got = call("run_onboard", skip_call({{"apiKey", ""}, {"tidewickBin", "tidewick"}}));
  ASSERT_TRUE(got.ok) << got.json;
  EXPECT_EQ(got.json, "true");
  EXPECT_EQ(home.last_call()["argv"], kSkipArgs);

  auto events = deploy_logs();
  // The order is part of the check: start, command, timing, the tool's own output, then the
  // outcome. The timing line comes before the output although it is measured after the run.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], (Value{{"line", "正在执行 tidewick onboard --non-interactive ..."},
                              {"i18n_key", "cli.onboard_running"}}));
  EXPECT_EQ(events[1], (Value{{"line", "命令: tidewick " + joined(kSkipArgs)},
                              {"i18n_key", "cli.onboard_command"},
                              {"i18n_params", {{"command", joined(kSkipArgs)}}}}));
  std::string timing = events[2]["line"];
  // The measured time differs from run to run, so only the start of the line is compared; `rfind`
  // with position 0 tests for a prefix.
  EXPECT_EQ(timing.rfind("⏱️ [onboard] CLI 执行: ", 0), 0u) << timing;
  EXPECT_EQ(events[3], (Value{{"line", "Onboarding complete"}}));
  EXPECT_EQ(events[4],
            (Value{{"line", "tidewick onboard 执行成功 ✅"}, {"i18n_key", "cli.onboard_success"}}));
  EXPECT_TRUE(deploy_errors().empty());
  expect_gateway_settings(18800);
}

TEST_F(Onboard, TheKeyIsPassedButNeverShown) {
  const std::string key = "sk-live-4242";
  // The fake repeats the key on both streams, so masking has to work for output as well as for the
  // command line the program prints itself.
  answer({{"match", V{"onboard"}},
          {"stdout", "using key " + key + "\nconfigured\n"},
          {"stderr", "note: " + key + " saved\n"}});
  testing::LogCapture logs;
  // The null `compatibility` stands for a value that was not given, and its flag must then be left
  // out of the arguments altogether.
  auto got = call("run_onboard", skip_call({{"authChoice", "custom-api-key"},
                                            {"apiKey", key},
                                            {"baseUrl", "https://llm.example/v1"},
                                            {"modelId", "m1"},
                                            {"compatibility", nullptr},
                                            {"cliFlag", "--ignored"}}));
  ASSERT_TRUE(got.ok) << got.json;
  std::string argv = onboard_argv_text();
  // The tool gets the real key, while the command line shown to the user, checked further down,
  // has *** in the same place. Masking the arguments before the start would break the call itself.
  EXPECT_NE(argv.find("--custom-api-key " + key +
                      " --secret-input-mode plaintext "
                      "--custom-base-url https://llm.example/v1 --custom-model-id m1"),
            std::string::npos)
      << argv;
  EXPECT_EQ(argv.find("--custom-compatibility"), std::string::npos);

  // Whole payloads are searched rather than just their lines, because the command also travels in
  // the translation parameters.
  for (const auto& e : app.events())
    EXPECT_EQ(e.payload.find(key), std::string::npos) << e.payload;
  auto lines = deploy_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "using key ***"), lines.end());
  EXPECT_NE(lines[1].find("--custom-api-key *** --secret-input-mode plaintext "
                          "--custom-base-url https://llm.example/v1"),
            std::string::npos)
      << lines[1];
  std::string log = logs.text();
  EXPECT_EQ(log.find(key), std::string::npos) << log;
  EXPECT_NE(log.find("[cli] run_onboard: "), std::string::npos);
  EXPECT_NE(log.find("[cli] onboard stdout:\nusing key ***"), std::string::npos) << log;
  // Standard error is logged as a warning even though this run succeeded.
  EXPECT_NE(
      log.find("[WARN][tidewick_app_lib::commands::cli] [cli] onboard stderr:\nnote: *** saved"),
      std::string::npos)
      << log;
}

TEST_F(Onboard, TheGatewayTokenItWritesAndUrlCredentialsAreNeverShown) {
  const std::string token = "tok-from-onboard-42";
  // The call's arguments do not contain this token; the fake puts it into the configuration while
  // it runs. Masking therefore cannot work from the arguments alone, and the stderr text gives the
  // token without a label to recognise it by.
  answer({{"match", V{"onboard"}},
          {"write_config", {{"gateway", {{"auth", {{"token", token}}}}}}},
          {"stdout", "Gateway token: " + token + "\nOpen http://127.0.0.1:18800/#token=x9\n"},
          {"stderr", "failed for " + token + " at https://u:pw@llm.example/v1\n"},
          {"exit", 1}});
  testing::LogCapture logs;
  auto got = call("run_onboard", skip_call({{"authChoice", "custom-api-key"},
                                            {"apiKey", "k-12"},
                                            {"baseUrl", "https://u:pw@llm.example/v1"}}));
  ASSERT_FALSE(got.ok);
  // The error is built from standard error and masked as well: the token becomes ***, and "u:pw"
  // in the address is replaced while host and path stay readable.
  EXPECT_EQ(Value::parse(got.json), "onboard failed: failed for *** at https://***@llm.example/v1");
  EXPECT_EQ(config()["gateway"]["auth"]["token"], token) << "the platform's token is kept";
  auto lines = deploy_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Gateway token: ***"), lines.end());
  // The value x9 is neither an argument nor the configured token, so it has to be recognised by
  // its place after "#token=".
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Open http://127.0.0.1:18800/#token=***"),
            lines.end());
  for (const auto& e : app.events())
    for (std::string secret : {token, std::string("u:pw"), std::string("k-12"), std::string("x9")})
      EXPECT_EQ(e.payload.find(secret), std::string::npos) << e.payload;
  std::string log = logs.text();
  for (std::string secret : {token, std::string("u:pw"), std::string("k-12"), std::string("x9")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
}

TEST_F(Onboard, ConfigurationCleanUp) {
  struct Case {
    Value before;
    Value plugins_after;  // null: no plugins member
    Value model_after;    // agents.defaults.model afterwards
  };
  // Only `plugins.allow` and a null `primary` are removed. Their neighbours stay, and a parent
  // left without members remains as an empty object: {"allow": null} becomes {}, and a model with
  // just a null `primary` becomes {}.
  for (const Case& c : {
           Case{{{"plugins", {{"allow", {"x"}}, {"entries", 1}}},
                 {"agents", {{"defaults", {{"model", {{"primary", "openai/gpt-4o"}}}}}}}},
                {{"entries", 1}},
                {{"primary", "openai/gpt-4o"}}},
           Case{{{"plugins", {{"allow", nullptr}}},
                 {"agents", {{"defaults", {{"model", {{"primary", nullptr}, {"x", 1}}}}}}}},
                Value::object(),
                {{"x", 1}}},
           Case{{{"agents", {{"defaults", {{"model", {{"primary", nullptr}}}}}}}},
                nullptr,
                Value::object()},
       }) {
    // The cases share one home, so each starts by replacing the configuration the previous one
    // left.
    config(c.before);
    // The fake records what it found when it ran.
    answer({{"match", V{"onboard"}}, {"stdout", "ok\n"}});
    auto got = call("run_onboard", skip_call());
    ASSERT_TRUE(got.ok) << got.json;
    Value doc = config();
    // `Value()` is null, which lets a missing `plugins` member compare equal to the null in the
    // third case.
    EXPECT_EQ(doc.contains("plugins") ? doc["plugins"] : Value(), c.plugins_after) << c.before;
    EXPECT_EQ(doc["agents"]["defaults"]["model"], c.model_after) << c.before;
  }
}

TEST_F(Onboard, ThreeWayOutcome) {
  struct Case {
    std::string name;
    Value rule;
    bool ok;
    std::string error;      // the command's error and the deploy:error message
    std::string last_line;  // before the Gateway settings
  };
  // A non-zero exit still counts as success when standard error shows that only the gateway or
  // service step failed. The same word on standard output does not help: "gateway port ok" with
  // exit 2 is a failure. In the last case the error text is trimmed and the shown line keeps its
  // blanks.
  std::vector<Case> cases = {
      {"success", {{"stdout", "done\n"}}, true, "", "tidewick onboard 执行成功 ✅"},
      {"gateway step failed",
       {{"stdout", "Config saved\n"},
        {"stderr", "Error: gateway closed (1006): no close reason\n"},
        {"exit", 1}},
       true,
       "",
       "tidewick onboard 配置已保存 ✅ (Gateway 尚未就绪，将自动重启)"},
      {"service step failed on Linux",
       {{"stderr", "Failed to connect to bus (systemctl --user)\n"}, {"exit", 1}},
       true,
       "",
       "tidewick onboard 配置已保存 ✅ (Gateway 尚未就绪，将自动重启)"},
      {"failure with empty stderr",
       {{"stdout", "gateway port ok\n"}, {"exit", 2}},
       false,
       "onboard failed: ",
       "gateway port ok"},
      {"failure with stderr",
       {{"stderr", "  \x1b[31mError: invalid auth choice\x1b[0m \n"}, {"exit", 1}},
       false,
       "onboard failed: Error: invalid auth choice",
       "  Error: invalid auth choice "},  // shown as output, only cleaned
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Removing the file makes each case prove that its own run wrote the settings, including the
    // runs that fail.
    fs::remove(home.config_file(), ignored);
    std::size_t lines_before = deploy_lines().size();
    std::size_t errors_before = deploy_errors().size();
    c.rule["match"] = V{"onboard"};
    answer(c.rule);
    auto got = call("run_onboard", skip_call());
    EXPECT_EQ(got.ok, c.ok) << got.json;
    auto errors = deploy_errors();
    if (c.ok) {
      EXPECT_EQ(got.json, "true");
      EXPECT_EQ(errors.size(), errors_before);
    } else {
      EXPECT_EQ(got.json, testing::text_json(c.error));
      // Stops the test when no new error arrived, since `back()` needs an element and would
      // otherwise read an older case's error.
      ASSERT_EQ(errors.size(), errors_before + 1);
      EXPECT_EQ(errors.back(), json::to_text(json::Record{{"step", 4}, {"message", c.error}}));
    }
    auto lines = deploy_lines();
    ASSERT_GT(lines.size(), lines_before);
    EXPECT_EQ(lines.back(), c.last_line);
    expect_gateway_settings(18800);
  }
}

TEST_F(Onboard, ProgramThatCannotStartStillGetsTheGatewaySettings) {
  // Without the tools folder, and with a search path that leads only to the home folder, the start
  // itself fails.
  fs::remove_all(home.tools());
  host::set_process_path(home.home().string());
  auto got = call("run_onboard", skip_call({{"port", 18900}}));
  ASSERT_FALSE(got.ok);
  std::string e = Value::parse(got.json);
  EXPECT_EQ(e.rfind("Failed to execute ", 0), 0u) << e;
  ASSERT_EQ(deploy_errors().size(), 1u);
  EXPECT_EQ(deploy_errors()[0], json::to_text(json::Record{{"step", 4}, {"message", e}}));
  auto lines = deploy_lines();
  // Start, command and timing are all there is, because a tool that did not start has no output.
  // The timing line appears even so.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].rfind("⏱️ [onboard] CLI 执行: ", 0), 0u);
  expect_gateway_settings(18900);
}

TEST_F(Onboard, GatewaySettingFailuresAreWarningLines) {
  testing::write_text(home.config_file(), "{broken");
  auto got = call("run_onboard", skip_call());
  ASSERT_TRUE(got.ok) << got.json;
  auto lines = deploy_lines();
  ASSERT_GE(lines.size(), 4u);
  // The assertion before this guarantees four elements to step back over. Each setting reports its
  // own failure, so one unreadable file gives four warnings with the same cause, in the order
  // port, mode, device approval, token.
  V warnings(lines.end() - 4, lines.end());
  std::string cause = "Failed to parse " + home.config_file().string() + ": ";
  V prefixes = {"Warning: failed to save gateway port to config: ",
                "Warning: failed to ensure gateway.mode in config: ",
                "Warning: failed to ensure device auto-approve config: ",
                "Warning: failed to ensure gateway token: "};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(warnings[i].rfind(prefixes[i] + cause, 0), 0u) << warnings[i];
  // A file that cannot be parsed is left byte for byte, not replaced with fresh settings.
  EXPECT_EQ(testing::slurp(home.config_file()), "{broken");
}

TEST_F(Onboard, LongOutputIsCutInTheLogButFullyShown) {
  answer({{"match", V{"onboard"}}, {"stdout_bytes", 5000}});
  testing::LogCapture logs;
  ASSERT_TRUE(call("run_onboard", skip_call()).ok);
  std::string log = logs.text();
  auto at = log.find("[cli] onboard stdout:\n");
  ASSERT_NE(at, std::string::npos);
  // The heading "[cli] onboard stdout:\n" is 22 characters long, so the logged output starts right
  // after it: 2000 bytes, then the marker for the cut.
  std::string logged = log.substr(at + 22, 2000 + std::string("...(截断)").size());
  EXPECT_EQ(logged.substr(2000), "...(截断)");
  auto lines = deploy_lines();
  // The 5000 bytes are 50 lines of 99 x and a newline each, and every one of them must be shown.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(99, 'x')), 50);
}

// The wizard names the platform by the entry script its install answered.
TEST_F(Onboard, TheDeployedEntryScriptIsThePlatformsOwnTool) {
  auto got = call("run_onboard", skip_call({{"tidewickBin", home.entry().string()}}));
  ASSERT_TRUE(got.ok) << got.json;
  EXPECT_EQ(home.last_call()["argv"], kSkipArgs);
  // Another script beside it is still another program.
  const fs::path other = home.entry().parent_path() / "other.mjs";
  // The copy has the same content as the entry script, so its refusal shows that the path decides
  // and not what the file holds.
  fs::copy_file(home.entry(), other);
  auto refused = call("run_onboard", skip_call({{"tidewickBin", other.string()}}));
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("tidewickBin"), std::string::npos) << refused.json;
}

TEST_F(Onboard, RefusedCallsDoNothing) {
  struct Case {
    Value args;
    std::string error_part;
  };
  // The cases cover another program, an empty name, a port above 65535, a missing member and a
  // wrong type. The fourth is written out because `skip_call` would fill in `authChoice`.
  for (const Case& c : {
           Case{skip_call({{"tidewickBin", "/bin/sh"}}), "tidewickBin"},
           Case{skip_call({{"tidewickBin", ""}}), "tidewickBin"},
           Case{skip_call({{"port", 70000}}), "port"},
           Case{{{"port", 1}, {"installDaemon", false}}, "authChoice"},
           Case{skip_call({{"installDaemon", "yes"}}), "installDaemon"},
       }) {
    // A call that goes ahead would remove `plugins.allow`, so finding it untouched shows that the
    // refusal came before the clean-up.
    config({{"plugins", {{"allow", {"x"}}}}});
    auto got = call("run_onboard", c.args);
    ASSERT_FALSE(got.ok) << c.args;
    EXPECT_NE(got.json.find(c.error_part), std::string::npos) << got.json;
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(config(), (Value{{"plugins", {{"allow", {"x"}}}}}));
  }
  EXPECT_TRUE(home.calls().empty());
}

}  // namespace
}  // namespace tw::commands
