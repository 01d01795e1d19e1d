// The pending analytics store in a temporary data folder: text kept exactly,
// the size cap looked at before each append, and each failure's own text.
#include "commands/telemetry/analytics_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "base/command_table.h"
#include "platform/host/app_identity.h"
#include "tests/commands/telemetry/telemetry_test_support.h"
#include "tests/fakes/files.h"
#include "tests/fakes/recording.h"

namespace tw::commands::telemetry {
namespace {

namespace fs = std::filesystem;

// Drives the pending-event store against real files and compares bytes, file sizes, permissions,
// error texts and log lines. The fixture gives a test its own temporary folder. The tests put the
// store file into a known state by writing it directly, then append, read or clear through the
// data folder and look at the file again. The last test reaches the same operations by command
// name, with the folder taken from the environment instead of from the fixture's `dir`.
class AnalyticsStoreTest : public telemetry_testing::LoggedTest {
 protected:
  // Must stay the first member: `dir` and `file` are initialised from it, in declaration order.
  fakes::TempDir data;
  // Holds either a path or an error; the failure table below also fills one with err("no home").
  DataDir dir = data.path();
  fs::path file = data / "analytics" / "pending.ndjson";
};

TEST_F(AnalyticsStoreTest, AppendsExactlyAndReadsBackUnchanged) {
  EXPECT_EQ(analytics_store_read_pending(dir).value(), "");
  EXPECT_TRUE(fs::is_directory(data / "analytics"));  // reading creates the folder
  EXPECT_FALSE(fs::exists(file));

  // Appending nothing still creates the file, with zero bytes in it.
  ASSERT_TRUE(analytics_store_append(dir, "").ok());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);

  const std::string first = "{\"name\":\"页面\"}\n";
  const std::string second = "{\"name\":\"b\"}\n";
  ASSERT_TRUE(analytics_store_append(dir, first).ok());
  ASSERT_TRUE(analytics_store_append(dir, second).ok());
  EXPECT_EQ(fakes::slurp(file), first + second);
  EXPECT_EQ(analytics_store_read_pending(dir).value(), first + second);
  // This leaves an unfinished line in the store, which a read would skip, so the file itself is
  // compared here.
  ASSERT_TRUE(analytics_store_append(dir, "{}").ok());  // no line feed is added
  EXPECT_EQ(fakes::slurp(file), first + second + "{}");

  ASSERT_TRUE(analytics_store_clear(dir).ok());
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(analytics_store_clear(dir).ok());  // a missing file is success
  EXPECT_EQ(analytics_store_read_pending(dir).value(), "");
}

TEST_F(AnalyticsStoreTest, TheCapIsLookedAtBeforeEachAppend) {
  // The limit is 2 MiB, 2 * 1024 * 1024 = 2'097'152 bytes, and it is compared with the size before
  // the append, so one append may carry the file past it.
  struct Case {
    std::uint64_t before;
    std::uint64_t after_first;   // size after appending 10 bytes
    std::uint64_t after_second;  // and 10 more
  };
  // At 2'097'151 the file is still under the limit, so the first 10 bytes go in and make
  // 2'097'161; the second append finds it over and adds nothing. At exactly 2'097'152 both are
  // dropped.
  const Case cases[] = {
      {0, 10, 20},
      {2'097'141, 2'097'151, 2'097'161},
      {2'097'151, 2'097'161, 2'097'161},
      {2'097'152, 2'097'152, 2'097'152},
  };
  for (const auto& c : cases) {
    // The line feed counts as the last of the `before` bytes. Without it the filler would be an
    // unfinished line, which the append cuts away, and the sizes would be wrong. Zero is handled
    // apart because 0 - 1 wraps around in an unsigned type.
    fakes::write_text(file, c.before == 0 ? "" : std::string(c.before - 1, 'x') + "\n");
    // Discards what was logged so far, so the log taken below belongs to this row's two appends.
    new_log();
    ASSERT_TRUE(analytics_store_append(dir, "012345678\n").ok());
    EXPECT_EQ(fs::file_size(file), c.after_first) << c.before;
    // A dropped event still answers success; the size and the warning are what show the loss.
    ASSERT_TRUE(analytics_store_append(dir, "012345678\n").ok());
    EXPECT_EQ(fs::file_size(file), c.after_second) << c.before;
    const std::string log = new_log();
    const std::string warning =
        "[WARN][tidewick_app_lib::commands::analytics_store] [analytics_store] 文件已超 2MB "
        "上限，丢弃新事件\n";
    // Two kept appends add 20 bytes, so a smaller final size means that at least one was dropped.
    // Row three ends at 2'097'161, less than 2'097'171, and must warn; row two ends at exactly 20
    // more and must not.
    EXPECT_EQ(log.find(warning) != std::string::npos, c.after_second < c.before + 20) << log;
  }
}

TEST_F(AnalyticsStoreTest, FailuresCarryTheirOwnText) {
  struct Case {
    const char* label;
    // Builds the obstacle inside an emptied data folder; it runs just before the three calls.
    std::function<void()> arrange;
    DataDir dir;
    std::string append;
    std::optional<std::string> read;  // nullopt: not read (a device never ends)
    std::string clear;                // expected error texts; "" = success
  };
  const std::string no_dir = "无法获取 app_data_dir: no home";
  // In the first row the error sits in the data folder value itself, so nothing on disk has to be
  // arranged and all three calls report it behind the same prefix.
  const Case cases[] = {
      {"no_data_dir", [] {}, err("no home"), no_dir, no_dir, no_dir},
      {"analytics_is_a_file", [&] { fakes::write_text(data / "analytics", "x"); }, dir,
       "无法创建 analytics 目录: File exists (os error 17)",
       "无法创建 analytics 目录: File exists (os error 17)",
       "无法创建 analytics 目录: File exists (os error 17)"},
      {"store_is_a_folder", [&] { fs::create_directories(file); }, dir,
       "打开 analytics store 失败: Is a directory (os error 21)",
       "读取 analytics store 失败: Is a directory (os error 21)",
       "清理 analytics store 失败: Is a directory (os error 21)"},
      {"disk_full",
       [&] {
         // A symbolic link does not create its parent folder. Writes to /dev/full fail with "no
         // space left", while reads from it yield zero bytes without end. Clearing succeeds, since
         // removing the path takes the link and not the device.
         fs::create_directories(file.parent_path());
         fs::create_symlink("/dev/full", file);
       },
       dir, "写入 analytics store 失败: No space left on device (os error 28)", std::nullopt, ""},
      {"not_utf8", [&] { fakes::write_text(file, "{\"a\":1}\n\xFF\xFE\n"); }, dir, "", "", ""},
  };
  for (const auto& c : cases) {
    // Removes what the row before left, whether `analytics` was a folder or a plain file.
    fs::remove_all(data / "analytics");
    c.arrange();
    // Append, read and clear meet the same arranged state one after the other; clear comes last
    // because it may remove that state.
    auto appended = analytics_store_append(c.dir, "{}\n");
    EXPECT_EQ(appended.ok() ? "" : appended.error(), c.append) << c.label;
    if (c.read) {
      auto read = analytics_store_read_pending(c.dir);
      // An empty expected text says only that the read succeeded. The not_utf8 row relies on this:
      // broken bytes in the store are no error, and what is read from them is not compared here.
      EXPECT_EQ(read.ok() ? "" : read.error(), *c.read) << c.label;
    }
    auto cleared = analytics_store_clear(c.dir);
    EXPECT_EQ(cleared.ok() ? "" : cleared.error(), c.clear) << c.label;
  }
}

// A kill during an append leaves at most its last line unfinished: reading
// skips that line and any line of broken text, wherever it stands, and the
// next append cuts the unfinished line before it adds its own.
TEST_F(AnalyticsStoreTest, TornAndBrokenLinesAreSkippedAndNeverJoinTheNext) {
  const std::string a = "{\"name\":\"a\"}\n";
  const std::string b = "{\"name\":\"b\"}\n";
  const std::string c = "{\"name\":\"c\"}\n";
  struct Case {
    const char* what;
    std::string stored;
    std::string read;
  };
  // \xE9\xA1 is the start of a three-byte UTF-8 character, and \xC0\xAF is an overlong form that
  // UTF-8 forbids. In the middle of the file the line feed limits the damage: the broken line is
  // dropped and `b` after it is still returned.
  const Case cases[] = {
      {"torn last line", a + b + "{\"name\":\"c", a + b},
      {"torn in the middle of a character at the end", a + "{\"name\":\"\xE9\xA1", a},
      {"invalid UTF-8 in the middle", a + "{\"name\":\"\xFF\xFE\"}\n" + b, a + b},
      {"a cut character in the middle", a + "{\"n\":\"\xE9\xA1\n" + b, a + b},
      {"invalid UTF-8 at the end", a + "\xC0\xAF\n", a},
      {"nothing whole", "{\"na", ""},
  };
  for (const auto& k : cases) {
    fakes::write_text(file, k.stored);
    auto read = analytics_store_read_pending(dir);
    ASSERT_TRUE(read.ok()) << k.what << ": " << read.error();
    EXPECT_EQ(*read, k.read) << k.what;
  }

  // The stored tail has no line feed. Appending straight after it would give
  // {"name":"b{"name":"c"}, which would lose `c` as well.
  fakes::write_text(file, a + "{\"name\":\"b");
  ASSERT_TRUE(analytics_store_append(dir, c).ok());
  EXPECT_EQ(fakes::slurp(file), a + c) << "the unfinished line went before the append";
  EXPECT_EQ(analytics_store_read_pending(dir).value(), a + c);
  // With no line feed anywhere, the whole content is one unfinished line and the append starts
  // from an empty file.
  fakes::write_text(file, "{\"na");
  ASSERT_TRUE(analytics_store_append(dir, c).ok());
  EXPECT_EQ(fakes::slurp(file), c);
}

// Through the program's table: the store lies in the program's data folder,
// which is made the user's alone.
TEST_F(AnalyticsStoreTest, CommandsUseTheProgramsDataFolder) {
  // Set before the first call, because the commands are given no folder and find it through this
  // variable.
  fakes::EnvGuard data_home("XDG_DATA_HOME", data.path().string());
  cmd::CommandTable table;
  register_analytics_store_commands(table);
  auto call = [&](const char* name, json::Value args) {
    auto [inv, responder] = fakes::make_call(name, std::move(args));
    EXPECT_TRUE(table.dispatch(std::move(inv), {}));
    // Read without waiting: these commands have answered by the time dispatch returns.
    return *responder->answer();
  };
  const fs::path stored =
      data / std::string(host::app_identifier()) / "analytics" / "pending.ndjson";
  EXPECT_EQ(call("analytics_store_append", {{"lines", "{\"e\":1}\n"}}).json, "null");
  EXPECT_EQ(fakes::slurp(stored), "{\"e\":1}\n");
  // Both the analytics folder and the program's folder above it are checked. The mask keeps the
  // nine permission bits and leaves out the set-id and sticky bits.
  for (const fs::path& folder : {stored.parent_path(), stored.parent_path().parent_path()})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0700)) << folder;
  EXPECT_EQ(fs::status(stored).permissions() & fs::perms::all, fs::perms(0600));
  // The answer is the stored text as a JSON string, so its quotes and line feed come back escaped.
  EXPECT_EQ(call("analytics_store_read_pending", json::Value::object()).json, R"("{\"e\":1}\n")");
  EXPECT_EQ(call("analytics_store_clear", json::Value::object()).json, "null");
  EXPECT_FALSE(fs::exists(stored));
  auto missing = call("analytics_store_append", json::Value::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json, R"("command analytics_store_append missing required key lines")");
}

}  // namespace
}  // namespace tw::commands::telemetry
