// The installer language in the registry store: the five identifiers map
// both ways, anything not exactly in the table reads as null and writes
// nothing, and the commands go through the user's own hive under HOME.
#include "commands/host_integration/installer_lang.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/command_table.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::host_integration {
namespace {

using host::RegValue;

// The tests store a language tag as a numeric identifier in text form and read it back, first
// through a RegistryStore on a temporary file and then through the registered commands. Most tests
// set or inspect the raw value under the key and value name below, so they check the stored form
// as well as the round trip. A store file appears only after a successful set, so its absence is
// used as proof that nothing was written.
constexpr const char* kKey = "SOFTWARE\\Norvane\\TidewickTool";
constexpr const char* kValue = "Installer Language";

class InstallerLangTest : public ::testing::Test {
 protected:
  // Declared before `store`, whose path is built from it.
  fakes::TempDir dir;
  host::RegistryStore store{dir / "current_user.json", false, {"Environment"}};
};

// The other tests use the written-out key, so this one ties it to the path the code builds.
TEST_F(InstallerLangTest, KeyPathIsBuiltFromMakerAndProduct) {
  EXPECT_EQ(product_key_path(), kKey);
}

// The raw value is checked between the write and the read: "ja" must be stored as the string
// "1041". Each round overwrites the one before.
TEST_F(InstallerLangTest, EveryTagRoundTripsAsItsIdentifier) {
  const std::pair<const char*, const char*> table[] = {
      {"zh-Hant", "1028"}, {"zh-Hans", "2052"}, {"en", "1033"}, {"ja", "1041"}, {"vi", "1066"}};
  for (const auto& [tag, id] : table) {
    ASSERT_TRUE(write_installer_language(store, tag).ok()) << tag;
    EXPECT_EQ(store.get(kKey, kValue).value(), RegValue::sz(id)) << tag;
    EXPECT_EQ(read_installer_language(store), tag);
  }
}

// The text is compared and not parsed as a number: 0x804 equals 2052 but reads as null, as does
// the number 2052 itself. A multi-string counts only when it holds a single entry.
TEST_F(InstallerLangTest, OnlyTheExactIdentifierAsTextIsRecognised) {
  const std::pair<RegValue, const char*> cases[] = {
      {RegValue::sz("2052"), "zh-Hans"},
      {RegValue::expand_sz("1033"), "en"},
      {RegValue::multi_sz({"1041"}), "ja"},
      {RegValue::sz("2052 "), nullptr},
      {RegValue::sz(" 2052"), nullptr},
      {RegValue::sz("0x804"), nullptr},
      {RegValue::sz("804"), nullptr},
      {RegValue::dword(2052), nullptr},
      {RegValue::multi_sz({"2052", "1033"}), nullptr},
      {RegValue::sz(""), nullptr},
  };
  for (const auto& [value, tag] : cases) {
    ASSERT_TRUE(store.set(kKey, kValue, value).ok());
    const auto got = read_installer_language(store);
    // A null tag in the table means that the value must not be recognised.
    if (tag)
      EXPECT_EQ(got, tag) << value.text;
    else
      EXPECT_FALSE(got.has_value()) << value.text << " read as " << *got;
  }
  // A reader of the registry drops a string's trailing NULs.
  ASSERT_TRUE(store.set(kKey, kValue, RegValue::sz({"2052\0", 5})).ok());
  // The explicit length of 5 keeps the NUL in the stored text, which a plain literal would lose.
  EXPECT_EQ(read_installer_language(store), "zh-Hans");
}

TEST_F(InstallerLangTest, MissingKeyOrValueReadsNullAndCreatesNothing) {
  EXPECT_FALSE(read_installer_language(store).has_value());
  EXPECT_FALSE(store.key_exists(kKey).value());
  // Reading must not leave an empty store behind.
  EXPECT_FALSE(std::filesystem::exists(store.file()));
  // Now the key exists but under another value name, so the read has to look at the name as well.
  ASSERT_TRUE(store.set(kKey, "Other", RegValue::sz("2052")).ok());
  EXPECT_FALSE(read_installer_language(store).has_value());
}

// Case and spaces matter here. An unknown tag still reports success, so callers cannot tell from
// the result that nothing was stored.
TEST_F(InstallerLangTest, UnknownTagsWriteNothing) {
  for (const char* tag : {"ZH-HANS", "zh-hans", "EN", "en ", "fr", ""}) {
    ASSERT_TRUE(write_installer_language(store, tag).ok()) << tag;
  }
  EXPECT_FALSE(std::filesystem::exists(store.file()));
}

// The number must become a string, since a number would read as null.
TEST_F(InstallerLangTest, WriteReplacesAValueOfAnotherType) {
  ASSERT_TRUE(store.set(kKey, kValue, RegValue::dword(1)).ok());
  ASSERT_TRUE(write_installer_language(store, "zh-Hant").ok());
  EXPECT_EQ(store.get(kKey, kValue).value(), RegValue::sz("1028"));
}

TEST_F(InstallerLangTest, UnreadableStoreFailsTheWriteAndKeepsTheFile) {
  { std::ofstream(store.file()) << "{ not a store"; }
  // A damaged store reads as null, while the write below reports an error.
  EXPECT_FALSE(read_installer_language(store).has_value());
  auto r = write_installer_language(store, "en");
  ASSERT_FALSE(r.ok());
  // rfind from position 0 tests for a prefix; the rest of the message may vary.
  EXPECT_EQ(r.error().rfind("Failed to open registry key: ", 0), 0u) << r.error();
  std::ifstream in(store.file());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{ not a store");
}

// A store whose folder cannot be made or opened (here a file stands where the
// folder belongs) is a key that cannot be opened, not a failed write.
TEST_F(InstallerLangTest, StoreFolderThatCannotBeOpenedFailsWithTheOpenText) {
  { std::ofstream(dir / "not-a-folder") << "x"; }
  // The path runs through a plain file, so the folder can be neither created nor opened.
  host::RegistryStore blocked{
      dir / "not-a-folder" / "registry" / "current_user.json", false, {"Environment"}};
  auto r = write_installer_language(blocked, "ja");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to open registry key: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find(" (os error "), std::string::npos) << r.error();
}

// Captures the page's answer to one call.
struct Answer : cmd::Responder {
  bool ok = false;
  std::string json;
  void deliver(bool good, std::string text) override {
    ok = good;
    json = std::move(text);
  }
};

// Dispatches one command and checks that it has answered by the time dispatch returns, so callers
// can read the result at once.
std::shared_ptr<Answer> call(const cmd::CommandTable& table, const std::string& name,
                             json::Value args) {
  auto answer = std::make_shared<Answer>();
  cmd::Context ctx;
  EXPECT_TRUE(table.dispatch(cmd::Invocation{name, std::move(args), "main", answer}, ctx));
  EXPECT_TRUE(answer->answered());
  return answer;
}

TEST(InstallerLangCommands, UseTheUsersHiveUnderHome) {
  fakes::TempDir home;
  fakes::EnvGuard home_var("HOME", home.path().string());
  // With this unset, the user's store falls under .config in the temporary HOME.
  fakes::EnvGuard config_var("XDG_CONFIG_HOME", std::nullopt);
  cmd::CommandTable table;
  register_installer_lang_commands(table);

  auto first = call(table, "get_installer_language", json::Value::object());
  EXPECT_TRUE(first->ok);
  EXPECT_EQ(first->json, "null");

  auto unknown = call(table, "set_installer_language", {{"lang", "Zh-Hans"}});
  EXPECT_TRUE(unknown->ok);
  EXPECT_EQ(unknown->json, "null");
  // Neither the read nor the unknown tag created a folder.
  EXPECT_FALSE(std::filesystem::exists(home / ".config"));

  auto set = call(table, "set_installer_language", {{"lang", "ja"}});
  EXPECT_TRUE(set->ok) << set->json;
  EXPECT_EQ(set->json, "null");
  auto again = call(table, "get_installer_language", json::Value::object());
  EXPECT_EQ(again->json, "\"ja\"");

  // A missing argument gives a failed answer, unlike an unknown tag, which succeeds.
  auto missing = call(table, "set_installer_language", json::Value::object());
  EXPECT_FALSE(missing->ok);
}

}  // namespace
}  // namespace tw::commands::host_integration
