// Channel summaries: one per listed channel with a usable id, in the probe's
// order, with flags, status and account read leniently; and the two commands
// against the fake platform.
#include "commands/channels/status.h"

#include "tests/commands/channels/test_support.h"

namespace tw::commands::channels {
namespace {

using json::Value;
using testing::ChannelCommands;
using testing::LogCapture;
using testing::V;

// The first two tests hand parsed probe documents straight to `summarize_channels`; the others run
// the two commands with scripted tool output. Both commands get their data from the tool's status
// probe. `list_channels` turns it into the short records tested first, while `get_channels_status`
// returns the document whole. Failures of the tool or of parsing reach the caller as text.
TEST(SummarizeChannels, OneRecordPerListedChannel) {
  // Ten entries give six records: the empty id, the number 5, the entry without an id and the bare
  // text are dropped without failing the rest.
  const Value probe = Value::parse(R"({
    "channelMeta": [
      {"id": "telegram", "label": "Telegram"},
      {"id": "feishu", "label": 7},
      {"id": ""}, {"id": 5}, {"label": "no id"}, "text",
      {"id": "slack"},
      {"id": "discord"},
      {"id": "matrix"},
      {"id": "telegram", "label": "Again"}
    ],
    "channels": {
      "telegram": {"configured": false, "running": true, "connected": true},
      "feishu": {"configured": true, "running": true, "connected": false},
      "slack": {"configured": "yes", "running": 1, "connected": null},
      "discord": {"configured": true},
      "matrix": "broken"
    },
    "channelAccounts": {
      "telegram": [{"accountId": "bot-1"}, {"accountId": "bot-2"}],
      "feishu": [],
      "slack": [{"accountId": 42}],
      "discord": {"accountId": "not a list"},
      "matrix": ["text"]
    },
    "extra": {"ignored": true}
  })");
  // Status takes the strongest flag, connected before running before configured: telegram is
  // "connected" although not configured, and "enabled" follows `configured` alone. Only real
  // booleans count, so slack's "yes", 1 and null give "unknown". A label that is not text falls
  // back to the id. The account is the first entry's text id, otherwise "default".
  const std::string want =
      R"([{"id":"telegram","name":"Telegram","enabled":false,"status":"connected","account":"bot-1"},)"
      R"({"id":"feishu","name":"feishu","enabled":true,"status":"running","account":"default"},)"
      R"({"id":"slack","name":"slack","enabled":false,"status":"unknown","account":"default"},)"
      R"({"id":"discord","name":"discord","enabled":true,"status":"configured","account":"default"},)"
      R"({"id":"matrix","name":"matrix","enabled":false,"status":"unknown","account":"default"},)"
      R"({"id":"telegram","name":"Again","enabled":false,"status":"connected","account":"bot-1"}])";
  // Comparing text also pins the key order. The repeated telegram entry is not merged: it gets a
  // second record with its own label and the same channel data.
  EXPECT_EQ(json::to_text(summarize_channels(probe)), want);
}

TEST(SummarizeChannels, NoUsableListGivesAnEmptyArray) {
  // The list is missing, an object, null, or below an array instead of an object; the last probe
  // is null itself. None of these is an error.
  for (const char* probe : {R"({})", R"({"channelMeta": {"id": "x"}})", R"({"channelMeta": null})",
                            R"([{"channelMeta": [{"id": "x"}]}])", "null"})
    EXPECT_EQ(json::to_text(summarize_channels(Value::parse(probe))), "[]") << probe;
}

TEST_F(ChannelCommands, ListAndStatusReadTheProbe) {
  // The "Probing..." line before the JSON has to be skipped, or neither command could parse the
  // output.
  home.control(Value::array(
      {{{"match", V{"channels", "status", "--probe", "--json"}},
        {"stdout",
         "Probing...\n{\"channelMeta\":[{\"id\":\"qq\"}],\"channels\":{\"qq\":{\"running\":true}},"
         "\"extra\":1}\n"}}}));
  auto listed = call("list_channels");
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(listed.json,
            R"([{"id":"qq","name":"qq","enabled":false,"status":"running","account":"default"}])");
  auto status = call("get_channels_status");
  ASSERT_TRUE(status.ok) << status.json;
  // The unknown "extra" key survives here, because the document is passed on without being reduced
  // to known fields.
  EXPECT_EQ(status.json,
            R"({"channelMeta":[{"id":"qq"}],"channels":{"qq":{"running":true}},"extra":1})");
  EXPECT_EQ(testing::argvs(home).back(), (V{"channels", "status", "--probe", "--json"}));
}

TEST_F(ChannelCommands, ProbeWithoutChannelListIsEmptyForTheListOnly) {
  home.control(Value::array({{{"match", V{"status"}}, {"stdout", "{\"channels\":{}}"}}}));
  // A missing `channelMeta` is an empty list, not a failure; the status command shows the same
  // document untouched.
  EXPECT_EQ(call("list_channels").json, "[]");
  EXPECT_EQ(call("get_channels_status").json, R"({"channels":{}})");
}

TEST_F(ChannelCommands, FailuresPassTheirTextsThrough) {
  // Terminal colour codes surround the text, and the expected answers hold the words without them.
  home.control(Value::array(
      {{{"match", V{"status"}}, {"stderr", "\x1b[31mgateway down\x1b[0m\n"}, {"exit", 1}}}));
  LogCapture logs;
  for (const char* command : {"list_channels", "get_channels_status"}) {
    auto answer = call(command);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, testing::text_json("gateway down")) << command;
  }
  std::string log = logs.text();
  EXPECT_NE(log.find("[channels] list_channels called"), std::string::npos) << log;
  // The warning names the step that failed as well as the command, and carries the same cleaned
  // text as the answer.
  EXPECT_NE(log.find("[WARN][tidewick_app_lib::commands::channels_mgmt] [channels] list_channels: "
                     "status_probe_json 失败: gateway down"),
            std::string::npos)
      << log;

  // This script takes over from the failing one, so the tool now succeeds and only the text after
  // the JSON can cause the error.
  home.control(Value::array({{{"match", V{"status"}}, {"stdout", "{\"a\":1} trailing\n"}}}));
  auto parse = call("list_channels");
  EXPECT_FALSE(parse.ok);
  // `rfind` with position 0 tests for a prefix, leaving the reported position open. The leading
  // quote belongs to the JSON string.
  EXPECT_EQ(parse.json.rfind("\"Failed to parse JSON: trailing characters", 0), 0u) << parse.json;
}

}  // namespace
}  // namespace tw::commands::channels
