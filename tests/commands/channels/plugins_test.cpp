// Channel plug-ins through the platform's tool: the list as the tool prints
// it, install with its text, the others with true, failures passed through.
#include "commands/channels/plugins.h"

#include "tests/commands/channels/test_support.h"

namespace tw::commands::channels {
namespace {

using json::Value;
using testing::argvs;
using testing::ChannelCommands;
using testing::LogCapture;
using testing::text_json;
using testing::V;

using Plugins = ChannelCommands;

// The first test takes one plug-in through its whole life against the fake platform's own state:
// install, disable, enable, uninstall, then the same commands on the missing plug-in. Each step
// needs the state left by the one before. The second test scripts the tool's output instead, to
// pin how noise around JSON, silence and a wordless failure are answered.
TEST_F(Plugins, InstallDisableEnableUninstallAgainstThePlatform) {
  EXPECT_EQ(call("list_plugins").json, R"({"plugins":[]})");

  LogCapture logs;
  auto installed = call("install_channel_plugin", {{"package", "@tidewick/feishu@1.2.0"}});
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(installed.json,
            text_json("Installing @tidewick/feishu@1.2.0...\nInstalled plugin feishu\n"));
  EXPECT_EQ(argvs(home).back(), (V{"plugins", "install", "@tidewick/feishu@1.2.0"}));
  // The npm notice appears among the progress lines but not in the answer above, so the two are
  // not interchangeable.
  EXPECT_EQ(deploy_lines(), (V{"Installing @tidewick/feishu@1.2.0...", "Installed plugin feishu",
                               "npm notice fetched @tidewick/feishu@1.2.0"}));
  EXPECT_NE(logs.text().find("[channels] install_channel_plugin: @tidewick/feishu@1.2.0"),
            std::string::npos);

  EXPECT_EQ(call("disable_channel_plugin", {{"id", "feishu"}}).json, "true");
  // The plug-in is listed under the short id "feishu", which the other commands take, next to the
  // full package text it was installed from.
  EXPECT_EQ(call("list_plugins").json,
            R"({"plugins":[{"enabled":false,"id":"feishu","package":"@tidewick/feishu@1.2.0"}]})");
  EXPECT_EQ(call("enable_channel_plugin", {{"id", "feishu"}}).json, "true");
  EXPECT_EQ(call("enable_channel_plugin", {{"id", "feishu"}}).json, "true") << "already enabled";
  EXPECT_EQ(call("uninstall_channel_plugin", {{"id", "feishu"}}).json, "true");
  EXPECT_EQ(argvs(home).back(), (V{"plugins", "uninstall", "feishu"}));

  // The plug-in was uninstalled just above, so all three must fail with the tool's own text
  // instead of answering true.
  for (const char* command :
       {"uninstall_channel_plugin", "enable_channel_plugin", "disable_channel_plugin"}) {
    auto missing = call(command, {{"id", "feishu"}});
    EXPECT_FALSE(missing.ok) << command;
    EXPECT_EQ(missing.json, text_json("Plugin not found: feishu")) << command;
  }
  EXPECT_NE(logs.text().find("[channels] uninstall_channel_plugin 'feishu' 失败: Plugin not found: "
                             "feishu"),
            std::string::npos);
}

TEST_F(Plugins, ToolOutputShapes) {
  home.control(Value::array({
      {{"match", V{"list"}},
       {"stdout", "warn: old config\n{\"plugins\":[{\"id\":\"qq\"}]}\nDone\n"}},
      {{"match", V{"install"}}},  // succeeds without a word
      {{"match", V{"enable"}}, {"exit", 1}},
  }));
  auto listed = call("list_plugins");
  EXPECT_FALSE(listed.ok);
  EXPECT_EQ(listed.json, text_json("Failed to parse JSON: trailing characters at line 2 column 1"));
  // Installing answers with the tool's text, so a silent success is an empty string, not true.
  EXPECT_EQ(call("install_channel_plugin", {{"package", "x"}}).json, text_json(""));
  // With exit code 1 and nothing printed there is no text to pass through, so a fixed one takes
  // its place.
  EXPECT_EQ(call("enable_channel_plugin", {{"id", "x"}}).json,
            text_json("Command failed with no error output"));
}

}  // namespace
}  // namespace tw::commands::channels
