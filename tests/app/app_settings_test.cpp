/*
 * Pins down how the two settings are parsed, serialized and kept in a file under HOME. The parse
 * cases work on text alone, while the file tests point HOME at a temporary folder and call the
 * load and set functions there. Those functions take no path, so HOME has to be set before either
 * is called. Expected texts are compared in full, which makes spacing, field order and error
 * wording part of the contract.
 */
#include "app/app_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/fakes/env_guard.h"
#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace tw::app {
namespace {

namespace fs = std::filesystem;

// close_to_tray and news are compared only when ok is true; in the failing rows they are fillers.
struct ParseCase {
  const char* label;
  const char* text;
  bool ok;
  bool close_to_tray;
  bool news;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsTheFileForms) {
  const auto& c = GetParam();
  auto r = parse_app_settings(c.text);
  // ASSERT leaves the test on a mismatch, so the fields below are read only from a successful
  // result.
  ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error());
  if (c.ok) {
    EXPECT_EQ(r->close_to_tray, c.close_to_tray);
    EXPECT_EQ(r->news_push_enabled, c.news);
  }
}

// A field left out stays true, and the array form fills fields by position: [false] sets
// close_to_tray and leaves news at true. Repeating an unknown key is accepted, but repeating a
// known one is an error even when both values agree.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseTest,
    ::testing::Values(
        ParseCase{"both", R"({"close_to_tray":false,"news_push_enabled":false})", true, false,
                  false},
        ParseCase{"one_missing", R"({"close_to_tray":false})", true, false, true},
        ParseCase{"empty_object", "{}", true, true, true},
        ParseCase{"extra_key_ignored", R"({"x":[1,{"y":2}],"news_push_enabled":false})", true, true,
                  false},
        ParseCase{"duplicate_extra_key_ignored", R"({"x":1,"x":2})", true, true, true},
        ParseCase{"blank_after", "{}\n \t", true, true, true},
        ParseCase{"array", "[false]", true, false, true},
        ParseCase{"array_full", "[true,false]", true, true, false},
        ParseCase{"array_too_long", "[true,false,true]", false, true, true},
        ParseCase{"number_value", R"({"close_to_tray":1})", false, true, true},
        ParseCase{"null_value", R"({"close_to_tray":null})", false, true, true},
        ParseCase{"duplicate_key", R"({"close_to_tray":true,"close_to_tray":true})", false, true,
                  true},
        ParseCase{"trailing_text", "{} x", false, true, true},
        ParseCase{"broken", R"({"close_to_tray":)", false, true, true},
        ParseCase{"bom", "\xEF\xBB\xBF{}", false, true, true},
        ParseCase{"invalid_utf8", "{\"x\":\"\xFF\"}", false, true, true},
        ParseCase{"string_root", R"("x")", false, true, true}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(AppSettings, DuplicateKeyErrorNamesKeyAndPlace) {
  auto r = parse_app_settings("{\"close_to_tray\":true,\n\"close_to_tray\":false}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "duplicate field `close_to_tray` at line 2 column 15");
}

TEST(AppSettings, SerializedFormIsExact) {
  EXPECT_EQ(serialize_app_settings({false, true}),
            "{\n  \"close_to_tray\": false,\n  \"news_push_enabled\": true\n}");
}

// Members are built in declaration order, so home must stay above env, which takes its path.
class SettingsFileTest : public ::testing::Test {
 protected:
  fakes::TempDir home;
  fakes::EnvGuard env{"HOME", home.path().string()};
  fs::path file() const { return home.path() / ".tidewick" / "app_settings.json"; }
  std::string read_file() const {
    std::ifstream in(file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// A relative or empty HOME is no home: the settings are not written into the
// folder the program runs in, and reading gives the defaults.
TEST(AppSettingsHome, ARelativeHomeIsNoHome) {
  fakes::TempDir cwd;
  const fs::path before = fs::current_path();
  fs::current_path(cwd.path());
  // Results are collected and checked only after the working directory is restored, so a failed
  // check cannot leave later tests running inside the temporary folder.
  std::vector<std::string> errors;
  for (const char* value : {"home", ""}) {
    fakes::EnvGuard env{"HOME", value};
    auto r = set_app_setting("close_to_tray", false);
    errors.push_back(r.ok() ? std::string("ok") : r.error());
    // The call above tried to store false, so "default" shows that nothing was stored and read
    // back.
    errors.push_back(load_app_settings().close_to_tray ? "default" : "read");
  }
  fs::current_path(before);
  EXPECT_EQ(errors, (std::vector<std::string>{"无法获取用户目录", "default", "无法获取用户目录",
                                              "default"}));
  // A relative path would have resolved into this folder, so a stray write would show up here.
  EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST_F(SettingsFileTest, MissingFileGivesDefaults) {
  auto s = load_app_settings();
  EXPECT_TRUE(s.close_to_tray);
  EXPECT_TRUE(s.news_push_enabled);
}

// The second call has to read back what the first one wrote; starting from defaults, it would turn
// news_push_enabled back to true.
TEST_F(SettingsFileTest, SetCreatesFolderAndKeepsOtherField) {
  ASSERT_TRUE(set_app_setting("news_push_enabled", false).ok());
  ASSERT_TRUE(set_app_setting("close_to_tray", false).ok());
  EXPECT_EQ(read_file(), "{\n  \"close_to_tray\": false,\n  \"news_push_enabled\": false\n}");
  EXPECT_FALSE(load_app_settings().news_push_enabled);
}

// Names match exactly, including case, and the refused key is echoed after the message, so the
// empty key leaves just the prefix.
TEST_F(SettingsFileTest, UnknownKeyIsRefusedAndFileUntouched) {
  for (const char* key : {"Close_To_Tray", "closeToTray", ""}) {
    auto r = set_app_setting(key, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("未知的设置项: ") + key);
  }
  EXPECT_FALSE(fs::exists(file()));
}

// The broken text yields no values, so close_to_tray comes out as its default, true, beside the
// requested change.
TEST_F(SettingsFileTest, InvalidFileIsRewrittenWithDefaultsAndTheChange) {
  fs::create_directories(file().parent_path());
  std::ofstream(file()) << "{ broken";
  ASSERT_TRUE(set_app_setting("news_push_enabled", false).ok());
  EXPECT_EQ(read_file(), "{\n  \"close_to_tray\": true,\n  \"news_push_enabled\": false\n}");
}

TEST_F(SettingsFileTest, WriteFailureReportsAndLeavesNoTemporaryFile) {
  fs::create_directories(file());  // a folder where the file should be
  auto r = set_app_setting("close_to_tray", false);
  ASSERT_FALSE(r.ok());
  // rfind with position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(r.error().rfind("写入设置文件失败: ", 0), 0u) << r.error();
  // The one entry is the blocking folder itself; a leftover temporary file beside it would make
  // two.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), {}), 1);
}

// Both modes start out wider than expected, so 0600 and 0700 can only result from the call. The
// checks read the link's target, because a save that replaced the link would leave the old "{}"
// there.
TEST_F(SettingsFileTest, FileIsPrivateAndALinkedFileStaysLinked) {
  const fs::path dotfiles = home.path() / "dotfiles" / "app_settings.json";
  fakes::write_text(dotfiles, "{}");
  fs::permissions(dotfiles, fs::perms(0644));
  fs::create_directories(file().parent_path());
  fs::permissions(file().parent_path(), fs::perms(0755));
  fs::create_symlink(dotfiles, file());

  ASSERT_TRUE(set_app_setting("close_to_tray", false).ok());
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(fakes::slurp(dotfiles),
            "{\n  \"close_to_tray\": false,\n  \"news_push_enabled\": true\n}");
  EXPECT_EQ(fakes::mode_of(dotfiles), 0600u);
  EXPECT_EQ(fakes::mode_of(file().parent_path()), 0700u);
}

TEST_F(SettingsFileTest, AFifoInPlaceOfTheFileGivesDefaultsWithoutWaiting) {
  fs::create_directories(file().parent_path());
  // Both start as false, the opposite of the defaults, so the checks below prove that the load
  // finished and assigned its result. Opening a FIFO for reading normally blocks until a writer
  // appears.
  AppSettings loaded{false, false};
  EXPECT_TRUE(fakes::returns_on_a_fifo(file(), [&] { loaded = load_app_settings(); }));
  EXPECT_TRUE(loaded.close_to_tray);
  EXPECT_TRUE(loaded.news_push_enabled);
}

}  // namespace
}  // namespace tw::app
