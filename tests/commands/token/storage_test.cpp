/*
 * Checks the token store from its JSON text up to its file, the session and the platform
 * configuration. The form tests work on strings alone; the others run under a temporary HOME set
 * by the fixture. Saving writes the file before it updates the session, and clearing empties both
 * and takes the builtin provider out of the configuration. Tests mostly plant and read files
 * directly, so a fault shared by the store's reader and writer would still show.
 */
#include "commands/token/storage.h"

#include <stdexcept>

#include "commands/token/session.h"
#include "commands/token/stored_token.h"
#include "tests/commands/token/token_test_support.h"

namespace tw::commands::token {
namespace {

namespace fs = std::filesystem;

using json::Value;
using sdk::testing::LogCapture;
using sdk::testing::mode_of;
using testing::FakeBridge;
using testing::FakeGateway;
using testing::TokenHome;

class TokenStore : public ::testing::Test {
 protected:
  FakeBridge bridge;
  FakeGateway gateway;
  TokenHome home{bridge, gateway};
  TokenSession session;
};

TEST(TokenStorageForm, ReadTable) {
  struct Case {
    std::string text;
    std::optional<std::string> token;
    std::optional<std::int64_t> member, user;
    // False means the whole text is refused; the three expected values of such a row are not
    // looked at.
    bool valid = true;
  };
  for (const Case& c : {
           // Null and absent read alike, but an empty token stays a present value. An unknown key
           // may repeat, a known one may not. Ids must be integers: "7" and 7.0 are refused, and
           // so is 9223372036854775808, one more than a signed 64-bit integer holds.
           Case{R"({"newapi_token":"sk-1","member_id":7,"user_id":-9})", "sk-1", 7, -9},
           Case{R"({"newapi_token":null,"member_id":null})", {}, {}, {}},
           Case{R"({"user_id":3,"other":[1,2],"other":{}})", {}, {}, 3},
           Case{R"({"newapi_token":""})", "", {}, {}},
           Case{"{}", {}, {}, {}},
           Case{R"({"member_id":"7"})", {}, {}, {}, false},
           Case{R"({"member_id":7.0})", {}, {}, {}, false},
           Case{R"({"user_id":9223372036854775808})", {}, {}, {}, false},
           Case{R"({"newapi_token":5})", {}, {}, {}, false},
           Case{R"({"newapi_token":"a","newapi_token":"b"})", {}, {}, {}, false},
           Case{R"({"newapi_token":"a"} x)", {}, {}, {}, false},
           Case{"[]", {}, {}, {}, false},
           Case{"", {}, {}, {}, false},
       }) {
    auto got = parse_token_storage(c.text);
    ASSERT_EQ(got.has_value(), c.valid) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->newapi_token, c.token) << c.text;
    EXPECT_EQ(got->member_id, c.member) << c.text;
    EXPECT_EQ(got->user_id, c.user) << c.text;
  }
}

TEST(TokenStorageForm, WrittenFormKeepsOrderAndNulls) {
  // The text is compared exactly: fixed key order, two-space indent, no final newline, and null
  // written out for an absent member instead of dropping its key.
  EXPECT_EQ(token_storage_text({"sk-\"x\"", std::nullopt, -1}),
            "{\n  \"newapi_token\": \"sk-\\\"x\\\"\",\n  \"member_id\": null,\n"
            "  \"user_id\": -1\n}");
  EXPECT_EQ(token_storage_text({}),
            "{\n  \"newapi_token\": null,\n  \"member_id\": null,\n  \"user_id\": null\n}");
}

TEST_F(TokenStore, LoadCreatesOnlyTheDataFolderAndSaveIsPrivateAndWhole) {
  EXPECT_FALSE(token_has_stored_token());
  // Loading from a place that does not exist yet gives an empty record, not an error, and makes
  // the folder on the way.
  TokenStorage loaded = load_token_storage();
  EXPECT_FALSE(loaded.newapi_token || loaded.member_id || loaded.user_id);
  ASSERT_TRUE(fs::is_directory(home.data_dir()));
  EXPECT_EQ(mode_of(home.data_dir()), 0700u);
  EXPECT_TRUE(fs::is_empty(home.data_dir()));

  // The first save creates the file, so the mode checked next comes from the store itself and not
  // from an earlier file.
  ASSERT_TRUE(save_token_storage({"sk-saved", 5, 6}).ok());
  EXPECT_EQ(mode_of(home.token_file()), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.data_dir()), fs::directory_iterator{}), 1)
      << "no temporary file is left beside it";
  EXPECT_EQ(stored_newapi_token().value_or(""), "sk-saved");
  EXPECT_TRUE(token_has_stored_token());

  // A store that others could read, or its folder enter, is private after the next save.
  fs::permissions(home.token_file(), fs::perms(0644));
  // Both modes are loosened before one save, which has to tighten the existing folder as well as
  // the file.
  fs::permissions(home.data_dir(), fs::perms(0755));
  ASSERT_TRUE(save_token_storage({"sk-saved", 5, 6}).ok());
  EXPECT_EQ(mode_of(home.token_file()), 0600u);
  EXPECT_EQ(mode_of(home.data_dir()), 0700u);

  // Not valid: counts as empty, and the next save replaces it.
  fakes::write_text(home.token_file(), R"({"member_id":"5","newapi_token":"sk-old"})");
  // One member of the wrong type voids the whole record: "sk-old" is a proper string here, yet it
  // is not used because member_id is text.
  EXPECT_FALSE(token_has_stored_token());
  auto missing = stored_newapi_token();
  ASSERT_FALSE(missing.ok());
  // This error is a JSON object with a code, unlike the plain texts of the save failures.
  EXPECT_EQ(
      missing.error(),
      R"({"code":"TOKEN_NOT_FOUND","message":"未找到 New API Token，请先购买套餐","retryable":false})");
  // The byte 0xff cannot occur in UTF-8, so the text is refused and loading gives an empty record.
  fakes::write_text(home.token_file(), "\xff{}");
  EXPECT_FALSE(load_token_storage().newapi_token);
}

TEST_F(TokenStore, FailuresNameTheirStep) {
  // The data folder's place is taken by a file: the folder cannot be made.
  fs::create_directories(home.data_dir().parent_path());
  fakes::write_text(home.data_dir(), "not a folder");
  auto saved = save_token_storage({"sk", {}, {}});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("无法创建数据目录: ")) << saved.error();
  // A store that cannot be opened counts as having no token; the question itself does not fail.
  EXPECT_FALSE(token_has_stored_token());
  // Frees the path again; the next step needs a real folder there.
  fs::remove(home.data_dir());

  // The file's place is taken by a folder: the write fails and changes nothing else.
  fs::create_directories(home.token_file());
  auto written = token_save_token(session, "sk", 4);
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().starts_with("写入 Token 文件失败: ")) << written.error();
  // The user id 4 would show here if the session were updated before the file was written.
  EXPECT_FALSE(session.snapshot()->user_id) << "the session is not touched";
  // Clearing writes to the same blocked path, so it reports failure too.
  auto cleared = token_clear_token(session);
  EXPECT_FALSE(cleared.ok());

  // TokenHome has already unset XDG_DATA_HOME, so without HOME no source for the folder is left.
  fakes::EnvGuard no_home("HOME", std::nullopt);
  auto no_dir = save_token_storage({});
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error(), "无法获取应用数据目录: neither XDG_DATA_HOME nor HOME names a folder");
}

// A relative HOME is no home: without XDG_DATA_HOME the store has no place,
// and nothing lands in the folder the program runs in.
TEST_F(TokenStore, ARelativeHomeGivesTheStoreNoPlace) {
  fakes::TempDir cwd;
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process. The results are therefore kept in locals and
  // the old folder is restored before the first ASSERT, which would leave the test early on
  // failure.
  fs::current_path(cwd.path());
  fakes::EnvGuard relative("HOME", "home");
  auto saved = token_save_token(session, "sk", 3);
  const bool stored = token_has_stored_token();
  auto cleared = token_clear_token(session);
  fs::current_path(before);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "无法获取应用数据目录: neither XDG_DATA_HOME nor HOME names a folder");
  EXPECT_FALSE(stored);
  EXPECT_FALSE(cleared.ok());
  // A store that joined "home" to the working folder would have left a folder here.
  EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST_F(TokenStore, SaveTokenKeepsWhatItIsNotGiven) {
  home.store({{"newapi_token", "old"}, {"member_id", 11}, {"user_id", 22}});
  // Differs from the stored 22 on purpose, to tell the file's user id from the session's.
  session.with([](SessionFields& f) { f.user_id = 1; });

  // Without a user id, both the file's 22 and the session's 1 stay as they were. The call has no
  // parameter for member_id, so 11 has to be carried over from the file.
  ASSERT_TRUE(token_save_token(session, "sk-new", std::nullopt).ok());
  EXPECT_EQ(home.stored(), (Value{{"newapi_token", "sk-new"}, {"member_id", 11}, {"user_id", 22}}));
  EXPECT_EQ(session.snapshot()->user_id, 1);

  // A given user id goes to both places, negative or not. The empty token is written as it is,
  // though it does not count as stored.
  ASSERT_TRUE(token_save_token(session, "", -33).ok());
  EXPECT_EQ(home.stored(), (Value{{"newapi_token", ""}, {"member_id", 11}, {"user_id", -33}}));
  EXPECT_EQ(session.snapshot()->user_id, -33);
  EXPECT_EQ(session_user_id_text(session), "-33");
  EXPECT_FALSE(token_has_stored_token()) << "an empty key is no key";
}

TEST_F(TokenStore, ClearTokenEmptiesStoreAndSessionAndRemovesTheBuiltinProvider) {
  home.store({{"newapi_token", "sk"}, {"member_id", 1}, {"user_id", 2}});
  session.with([](SessionFields& f) { f = {1, 2, "mt", "ut", "pc"}; });
  const Value other = {{"apiKey", "x"}};
  // The provider appears in three places: the provider table, the default model's primary and the
  // plugin allow list. Everything else is there to show that it survives.
  home.config(
      {{"models", {{"providers", {{"builtin-platform", {{"apiKey", "sk"}}}, {"openai", other}}}}},
       {"agents",
        {{"defaults", {{"model", {{"primary", "builtin-platform/gpt-4o"}, {"fallbacks", {"a"}}}}}},
         {"list", {1}}}},
       {"plugins", {{"allow", {"builtin-platform"}}, {"entries", {{"x", 1}}}}},
       {"gateway", {{"port", 18789}}}});
  LogCapture logs;
  ASSERT_TRUE(token_clear_token(session).ok());

  // The file is kept and filled with nulls, not deleted.
  EXPECT_EQ(fakes::slurp(home.token_file()),
            "{\n  \"newapi_token\": null,\n  \"member_id\": null,\n  \"user_id\": null\n}");
  auto fields = session.snapshot();
  EXPECT_FALSE(fields->user_id || fields->member_id || fields->management_token ||
               fields->user_token || fields->pcid);
  // The primary key goes because its value starts with the provider's name, while fallbacks beside
  // it stays. The allow list is left as an empty array, not removed.
  EXPECT_EQ(home.config(),
            (Value{{"models", {{"providers", {{"openai", other}}}}},
                   {"agents", {{"defaults", {{"model", {{"fallbacks", {"a"}}}}}}, {"list", {1}}}},
                   {"plugins", {{"allow", Value::array()}, {"entries", {{"x", 1}}}}},
                   {"gateway", {{"port", 18789}}}}));
  std::string text = logs.text();
  EXPECT_NE(text.find("[config] 已移除 provider 配置: builtin-platform"), std::string::npos);
  EXPECT_NE(text.find("[config] 已清除默认模型引用: builtin-platform"), std::string::npos);
  EXPECT_NE(text.find("[config] 已从 plugins.allow 移除: builtin-platform"), std::string::npos);
}

TEST_F(TokenStore, ClearTokenLeavesConfigurationsWithoutTheProviderAlone) {
  // No configuration: none is made, nor its folder or a lock file.
  ASSERT_TRUE(token_clear_token(session).ok());
  EXPECT_FALSE(fs::exists(home.config_file().parent_path()));

  // Nothing to remove: the file is not rewritten (its text stays byte for byte).
  const std::string untouched = R"({"agents":{"defaults":{"model":{"primary":"openai/x"}}}})";
  // The primary model belongs to another provider, so no part of this text refers to the builtin
  // one. It is kept compact so that a rewrite with other spacing would show.
  fakes::write_text(home.config_file(), untouched);
  ASSERT_TRUE(token_clear_token(session).ok());
  EXPECT_EQ(fakes::slurp(home.config_file()), untouched);

  // Unreadable: left alone, the call succeeds.
  fakes::write_text(home.config_file(), "{broken");
  ASSERT_TRUE(token_clear_token(session).ok());
  EXPECT_EQ(fakes::slurp(home.config_file()), "{broken");
}

TEST_F(TokenStore, PoisonedSessionIsSkippedNeverTrusted) {
  session.with([](SessionFields& f) { f.user_id = 5; });
  // The exception passes through to the caller, and the session is unusable from then on: the
  // half-made change to 6 can no longer be read.
  EXPECT_THROW(session.with([](SessionFields& f) {
    f.user_id = 6;
    throw std::runtime_error("failed inside");
  }),
               std::runtime_error);
  EXPECT_FALSE(session.snapshot().has_value());
  EXPECT_EQ(session_user_id_text(session), std::nullopt);
  // The file is still written and the call succeeds; only the session update is passed over.
  EXPECT_TRUE(token_save_token(session, "sk", 9).ok());
  EXPECT_EQ(home.stored()["user_id"], 9);
  EXPECT_TRUE(token_clear_token(session).ok());
}

}  // namespace
}  // namespace tw::commands::token
