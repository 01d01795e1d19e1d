// A channel's entry in tidewick.json: stored whole under the trimmed name,
// every other key kept; a document that cannot take it is left byte for byte.
#include "commands/channels/config_writer.h"

#include "tests/commands/channels/test_support.h"

namespace tw::commands::channels {
namespace {

namespace fs = std::filesystem;
using json::Value;
using sdk::testing::slurp;
using sdk::testing::write_text;
using testing::ChannelCommands;
using testing::text_json;

using ConfigWriter = ChannelCommands;

TEST_F(ConfigWriter, EntryIsReplacedWholeAndTheRestKept) {
  struct Case {
    const char* label;
    std::optional<std::string> before;  // file text; nullopt: no file
    std::string channel;
    Value entry;
    Value after;
  };
  // Holds keys beside channels and a second channel, so a write that drops or alters a neighbour
  // shows up in the comparison.
  const Value others = Value::parse(R"({
    "gateway": {"port": 18789, "mode": "local"},
    "models": {"providers": {"x": {"apiKey": "k"}}},
    "plugins": {"allow": ["a"]},
    "channels": {"telegram": {"botToken": "t", "dmPolicy": "open"}, "slack": {"appToken": "s"}}
  })");
  // The expected documents are copies of others with one entry changed. Here dmPolicy disappears
  // along with the old botToken, because an entry is replaced and not merged.
  Value replaced = others;
  replaced["channels"]["telegram"] = Value{{"botToken", "t2"}};
  Value added = others;
  added["channels"]["feishu"] = Value{{"appId", "cli_1"}};
  // A null entry is stored as null; it does not remove the channel's key.
  Value nulled = others;
  nulled["channels"]["slack"] = nullptr;
  // A null root or null channels counts as an empty object and is filled in. The entry itself may
  // be any JSON value: the cases store an object, an array, a text and null. The blanks around
  // qq_bot must not reach the key.
  for (const Case& c : {
           Case{"no_file", std::nullopt, " qq_bot ", Value{{"a", 1}},
                Value{{"channels", {{"qq_bot", {{"a", 1}}}}}}},
           Case{"replaced", others.dump(), "telegram", Value{{"botToken", "t2"}}, replaced},
           Case{"added", others.dump(), "feishu", Value{{"appId", "cli_1"}}, added},
           Case{"null_entry", others.dump(), "slack", nullptr, nulled},
           Case{"null_root", "null", "line", Value::array({1}),
                Value{{"channels", {{"line", {1}}}}}},
           Case{"null_channels", R"({"channels": null, "k": true})", "line", "text",
                Value{{"channels", {{"line", "text"}}}, {"k", true}}},
       }) {
    // The whole folder goes, not just the file, so the no_file case also needs the command to
    // create the folder.
    fs::remove_all(home.config_file().parent_path());
    if (c.before) write_text(home.config_file(), *c.before);
    auto answer = call("write_channel_config", {{"channel", c.channel}, {"config", c.entry}});
    ASSERT_TRUE(answer.ok) << c.label << ": " << answer.json;
    EXPECT_EQ(answer.json, "null") << c.label;
    // Parsed values are compared, so the layout of the written file is not fixed by this test.
    EXPECT_EQ(config(), c.after) << c.label;
  }
}

TEST_F(ConfigWriter, DocumentsThatCannotTakeTheEntryStayAsTheyAre) {
  const std::string path = home.config_file().string();
  struct Case {
    std::string before;
    std::string channel;
    std::string error;
  };
  // The first text is 14 characters long, and the parser reports its end as column 14. A root or
  // channels of another type is refused, unlike null, which is filled in. An empty or blank name
  // gets the same error here as a bad character, whereas launch_channel_login tells them apart.
  for (const Case& c : {
           Case{"{\"channels\": {", "telegram",
                "Failed to parse " + path + ": EOF while parsing an object at line 1 column 14"},
           Case{"[1, 2]", "telegram",
                "Cannot set channels.telegram: the document root is not an object"},
           Case{R"({"channels": ["telegram"]})", "telegram",
                "Cannot set channels.telegram: channels is not an object"},
           Case{R"({"channels": {}})", "", "invalid channel name"},
           Case{R"({"channels": {}})", "   ", "invalid channel name"},
           Case{R"({"channels": {}})", "a.b", "invalid channel name"},
       }) {
    write_text(home.config_file(), c.before);
    auto answer = call("write_channel_config", {{"channel", c.channel}, {"config", {{"x", 1}}}});
    EXPECT_FALSE(answer.ok) << c.before;
    EXPECT_EQ(answer.json, text_json(c.error)) << c.before;
    // Reads the raw text, because a rewrite with the same values but other spacing must fail too.
    EXPECT_EQ(slurp(home.config_file()), c.before);
  }
  fs::remove_all(home.config_file().parent_path());
  // The entry is acceptable and no file exists, so the name alone causes the refusal, and it must
  // be checked before the folder is made.
  EXPECT_FALSE(call("write_channel_config", {{"channel", "a/b"}, {"config", 1}}).ok);
  EXPECT_FALSE(fs::exists(home.config_file().parent_path())) << "a refused name creates nothing";
}

}  // namespace
}  // namespace tw::commands::channels
