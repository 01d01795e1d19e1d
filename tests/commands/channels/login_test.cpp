// The channel-name rule, and the login that runs the platform's tool in a
// visible terminal whose PATH starts with the command shim's folder.
#include <chrono>
#include <thread>

#include "commands/channels/name_rule.h"
#include "tests/commands/channels/test_support.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::channels {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::ChannelCommands;
using testing::text_json;
using testing::V;

TEST(ChannelNameRule, TrimsThenAllowsLettersDigitsHyphenAndUnderscore) {
  struct Case {
    std::string received;
    std::optional<std::string> name;  // nullopt: refused
    // The default lets a refused case leave the reason out when it is a bad character; for
    // accepted names the field is not looked at.
    NameProblem problem = NameProblem::BadCharacter;
  };
  // Trimming also removes the ideographic space U+3000, but a no-break space inside a name is
  // refused like any other blank. Letters and digits of other scripts pass, an emoji does not. A
  // name of blanks alone is Empty, not BadCharacter, so trimming comes before the character check.
  for (const Case& c : {
           Case{"telegram", "telegram"},
           Case{"  whats_app-2\t", "whats_app-2"},
           Case{"\u3000飞书\u3000", "飞书"},
           Case{"カカオ", "カカオ"},
           Case{"Ⅻ٣", "Ⅻ٣"},  // a letter-like numeral and an Arabic-Indic digit
           Case{"", std::nullopt, NameProblem::Empty},
           Case{" \t\n ", std::nullopt, NameProblem::Empty},
           Case{"my channel", std::nullopt},
           Case{"a.b", std::nullopt},
           Case{"a/b", std::nullopt},
           Case{"a&b", std::nullopt},
           Case{"a;rm", std::nullopt},
           Case{"$(id)", std::nullopt},
           Case{"'q'", std::nullopt},
           Case{"tele\u00a0gram", std::nullopt},
           Case{"emoji😀", std::nullopt},
       }) {
    auto got = check_channel_name(c.received);
    if (c.name) {
      ASSERT_TRUE(got.ok()) << c.received;
      EXPECT_EQ(*got, *c.name);
    } else {
      ASSERT_FALSE(got.ok()) << c.received;
      EXPECT_EQ(got.error(), c.problem) << c.received;
    }
  }
}

// A terminal that notes how it was started, then runs what follows "-e".
class Login : public ChannelCommands {
 protected:
  void SetUp() override {
    ChannelCommands::SetUp();
    fake = scratch / "fake-terminal";
    // The script writes its folder and PATH to a file beside itself, then drops the first argument
    // and becomes the command that follows. That file therefore shows whether a terminal was
    // started, even if the command fails.
    sdk::testing::write_text(fake,
                             "#!/bin/sh\n"
                             "{ pwd; echo \"$PATH\"; } > \"$0.seen\"\n"
                             "shift\nexec \"$@\"\n");
    // The script has to be executable, because it is started as a program.
    fs::permissions(fake, fs::perms(0755));
  }

  // The login call the platform received from the terminal (bounded wait).
  std::optional<Value> login_call() {
    // The terminal runs on its own, so the recorded calls are read again each round: 200 rounds of
    // 50 ms, about 10 seconds before giving up.
    for (int i = 0; i < 200; ++i) {
      for (const auto& c : home.calls())
        if (c["argv"].size() > 1 && c["argv"][1] == "login") return c;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  fakes::TempDir scratch;
  fs::path fake;
  fakes::EnvGuard shell{"SHELL", "/bin/true"};  // the shell that takes over ends at once
};

TEST_F(Login, RunsTheToolForTheTrimmedNameInATerminal) {
  // Has to be set before the call, so that the fake script is started in place of a real terminal.
  fakes::EnvGuard terminal("TERMINAL", fake.string());
  auto answer = call("launch_channel_login", {{"channel", "  飞书 "}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  auto seen = login_call();
  ASSERT_TRUE(seen.has_value()) << "the terminal never ran the login";
  EXPECT_EQ((*seen)["argv"].get<V>(), (V{"channels", "login", "--channel", "飞书"}));
  const std::string path = (*seen)["path"];
  // rfind from position 0 tests for a prefix. The colon makes the first PATH entry match whole, so
  // a longer folder name with the same start does not pass.
  EXPECT_EQ(path.rfind(home.node_bin().string() + ":", 0), 0u) << path;
  EXPECT_TRUE(fs::exists(home.node_bin() / "tidewick")) << "the shim was written first";
}

TEST_F(Login, RefusedNamesAndAMissingDeploymentOpenNothing) {
  fakes::EnvGuard terminal("TERMINAL", fake.string());
  struct Case {
    std::string channel;
    std::string error;
  };
  // Blank names are told that a name is required, while names with a forbidden character are
  // called invalid.
  for (const Case& c :
       {Case{"", "channel name is required"}, Case{"   ", "channel name is required"},
        Case{"a b", "invalid channel name"}, Case{"a.b", "invalid channel name"},
        Case{"a/b", "invalid channel name"}, Case{"a&b", "invalid channel name"}}) {
    auto answer = call("launch_channel_login", {{"channel", c.channel}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, text_json(c.error)) << c.channel;
  }
  // With the tools folder gone, a valid name passes the name check and reaches the check for a
  // deployment.
  fs::remove_all(home.tools());
  auto undeployed = call("launch_channel_login", {{"channel", "telegram"}});
  EXPECT_FALSE(undeployed.ok);
  EXPECT_EQ(undeployed.json, text_json("找不到安装目录，请确认 Tidewick 已完成部署"));
  // The fake leaves this file whenever it starts, so one look covers the refused names and the
  // missing deployment.
  EXPECT_FALSE(fs::exists(fake.string() + ".seen")) << "a terminal was started";
}

}  // namespace
}  // namespace tw::commands::channels
