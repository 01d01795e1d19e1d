// The distribution-channel id: a decimal text of a string value within 1 to
// 65535, anything else the production default 1111.
#include "commands/channels/union_id.h"

#include <gtest/gtest.h>

#include "commands/channels/commands.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::commands::channels {
namespace {

using host::RegValue;

// The fixture opens two stores on one file in a temporary folder: tests write values through
// `writer` and read them back with `get_union_id(machine)`. Since the file changes between reads,
// each result must come from its present content and not from an earlier read. The last test goes
// through the command table instead and uses no store of its own.
class UnionId : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  host::RegistryStore writer{dir / "local_machine.json", false};
  host::RegistryStore machine{dir / "local_machine.json", true};
};

TEST_F(UnionId, StringValuesWithinRangeAreTaken) {
  struct Case {
    RegValue value;
    std::uint32_t id;
  };
  // One leading plus, leading zeros and trailing NULs are tolerated; spaces, a second sign, hex
  // and other text are not. 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32 bits before
  // the range check. The parts "50" and "01" must not be joined into 5001. A number value is
  // refused even when it is in range. The explicit length 6 keeps the NULs, which a plain literal
  // would lose.
  for (const Case& c : {
           Case{RegValue::sz("2001"), 2001},
           Case{RegValue::sz("+2001"), 2001},
           Case{RegValue::sz("002001"), 2001},
           Case{RegValue::sz("1"), 1},
           Case{RegValue::sz("65535"), 65535},
           Case{RegValue::sz(std::string("3001\0\0", 6)), 3001},
           Case{RegValue::expand_sz("4001"), 4001},
           Case{RegValue::multi_sz({"5001"}), 5001},
           Case{RegValue::sz("0"), 1111},
           Case{RegValue::sz("-5"), 1111},
           Case{RegValue::sz("65536"), 1111},
           Case{RegValue::sz("4294967297"), 1111},
           Case{RegValue::sz("99999999999"), 1111},
           Case{RegValue::sz(" 2001"), 1111},
           Case{RegValue::sz("2001 "), 1111},
           Case{RegValue::sz(""), 1111},
           Case{RegValue::sz("abc"), 1111},
           Case{RegValue::sz("20a1"), 1111},
           Case{RegValue::sz("+"), 1111},
           Case{RegValue::sz("+-5"), 1111},
           Case{RegValue::sz("++5"), 1111},
           Case{RegValue::sz("0x7d1"), 1111},
           Case{RegValue::multi_sz({"50", "01"}), 1111},
           Case{RegValue::dword(2001), 1111},
       }) {
    // Each case overwrites the previous value, so an expected 1111 means that this very value was
    // turned down.
    ASSERT_TRUE(writer.set(host::kProductKey, "union_id", c.value).ok());
    EXPECT_EQ(get_union_id(machine), c.id) << c.value.text;
  }
}

TEST_F(UnionId, MissingKeyValueOrStoreGiveTheDefault) {
  sdk::testing::LogCapture logs;
  EXPECT_EQ(get_union_id(machine), 1111u);  // no store file at all
  std::string log = logs.text();
  // A missing key is logged at debug level only, since the default covers it.
  EXPECT_NE(log.find("[DEBUG][tidewick_app_lib::commands::channel] [channel] 注册表路径不存在: "
                     "SOFTWARE\\Norvane\\TidewickTool"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[channel] 使用生产默认 union_id=1111"), std::string::npos);

  // Now the key exists but holds only another value, a different path to the same default.
  ASSERT_TRUE(writer.set(host::kProductKey, "Other", RegValue::sz("2001")).ok());
  EXPECT_EQ(get_union_id(machine), 1111u);
  ASSERT_TRUE(writer.set(host::kProductKey, "UNION_ID", RegValue::sz("2002")).ok());
  EXPECT_EQ(get_union_id(machine), 2002u) << "value names compare without case";
  EXPECT_NE(logs.text().find("[channel] 从注册表读取 union_id=2002"), std::string::npos);

  // The store held a valid 2002 a moment ago, so the default shows that an unreadable file is
  // neither fatal nor answered from memory.
  sdk::testing::write_text(dir / "local_machine.json", "{ not a store");
  EXPECT_EQ(get_union_id(machine), 1111u);
}

TEST(UnionIdCommand, AnswersANumberAtOnce) {
  cmd::CommandTable table;
  register_commands(table);
  EXPECT_EQ(table.mode_of("get_union_id_cmd"), cmd::Mode::Sync);
  auto [inv, responder] = fakes::make_call("get_union_id_cmd", json::Value::object());
  // The answer is read right after dispatch without waiting, which works only because the command
  // is synchronous.
  ASSERT_TRUE(table.dispatch(std::move(inv), {}));
  auto answer = responder->answer();
  ASSERT_TRUE(answer && answer->ok);
  auto id = json::Value::parse(answer->json);
  ASSERT_TRUE(id.is_number_unsigned()) << answer->json;
  // The command is given no test store, so its value may depend on the machine; only the type and
  // the range can be checked.
  EXPECT_GE(id.get<std::uint32_t>(), 1u);
  EXPECT_LE(id.get<std::uint32_t>(), 65535u);
}

}  // namespace
}  // namespace tw::commands::channels
