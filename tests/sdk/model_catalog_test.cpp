/*
 * Checks how a provider's model list, its context and output limits, and the default model are
 * read from and written to the platform's JSON config file. Each test stores a document under a
 * temporary home, calls one of the free functions and compares either the returned value or the
 * file as read back from disk. The functions take no path, so the home object has to be alive
 * around every call. Tables of cases carry the input shapes, including malformed ones, and refused
 * writes are checked to leave the file as it was.
 */
#include "commands/tidewick_sdk/model_catalog.h"

#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

using json::Value;
using testing::slurp;

class ModelCatalog : public ::testing::Test {
 protected:
  // Replaces the whole config file, so a case in a loop starts from its own document and not from
  // what the case before it left.
  void put(const Value& doc) { testing::write_text(home.config_file(), json::to_text(doc)); }
  // Parses the file again on each call, so an expectation sees what reached the disk.
  Value doc() { return Value::parse(slurp(home.config_file())); }
  testing::PlatformHome home;
};

// Nests the entry as models.providers.<id>. Each pair whose first element is a string becomes an
// object member, which is why the braces are this deep.
Value with_provider(const std::string& id, const Value& entry) {
  return {{"models", {{"providers", {{id, entry}}}}}};
}

// A missing file is an error for the writers as well as the readers: they pass on the reader's
// message and do not start a new document.
TEST_F(ModelCatalog, ReadsFailWithTheReadersErrorWhenThereIsNoDocument) {
  std::string missing =
      "Failed to read " + home.config_file().string() + ": No such file or directory (os error 2)";
  EXPECT_EQ(read_provider_models("p").error(), missing);
  EXPECT_EQ(read_model_advanced_settings("p").error(), missing);
  EXPECT_EQ(write_model_advanced_settings("p", 1, 2).error(), missing);
  EXPECT_EQ(set_default_model("p", "m").error(), missing);
  // A failed write must not leave a file behind, or the next read would no longer report the
  // missing one.
  EXPECT_FALSE(std::filesystem::exists(home.config_file()));

  testing::write_text(home.config_file(), "{broken");
  auto got = set_default_model("p", "m");
  ASSERT_FALSE(got.ok());
  // Only the start of the message is compared, since the rest depends on the parser and the path.
  EXPECT_EQ(got.error().rfind("Failed to parse ", 0), 0u);
  EXPECT_EQ(slurp(home.config_file()), "{broken");
}

// The stored models value comes back as it is, even when it is a string. An absent provider or
// absent models member gives an empty array, and provider ids match case-sensitively: "P" is not
// "p".
TEST_F(ModelCatalog, ProviderModelsAsStored) {
  struct Case {
    Value doc;
    Value expected;
  };
  Value list = {{{"id", "a"}}, {{"id", "b"}}};
  for (const Case& c : {
           Case{Value::object(), Value::array()},
           Case{with_provider("other", {{"models", list}}), Value::array()},
           Case{with_provider("p", Value::object()), Value::array()},
           Case{with_provider("p", {{"models", list}}), list},
           Case{with_provider("p", {{"models", "text"}}), "text"},
           Case{with_provider("P", {{"models", list}}), Value::array()},
       }) {
    put(c.doc);
    auto got = read_provider_models("p");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.expected) << c.doc.dump();
  }
}

// Each limit is taken from the first list element alone. In the first case maxTokens 5 sits on the
// second model, so the result has maxTokens null. Zero counts as a value, while 128000.0, -1, text
// and booleans read as null.
TEST_F(ModelCatalog, AdvancedSettingsReadOnlyTheFirstModelsIntegers) {
  struct Case {
    Value models;
    Value expected;
  };
  // Both keys are present with null in them; an unset limit is not a missing member.
  Value none = {{"contextWindow", nullptr}, {"maxTokens", nullptr}};
  for (const Case& c : {
           Case{Value::array({{{"contextWindow", 200000}}, {{"maxTokens", 5}}}),
                {{"contextWindow", 200000}, {"maxTokens", nullptr}}},
           Case{Value::array({{{"contextWindow", 0}, {"maxTokens", 8192}}}),
                {{"contextWindow", 0}, {"maxTokens", 8192}}},
           Case{Value::array({{{"contextWindow", 128000.0}, {"maxTokens", -1}}}), none},
           Case{Value::array({{{"contextWindow", "128000"}, {"maxTokens", true}}}), none},
           Case{Value::array(), none},
           Case{Value::array({nullptr}), none},
           Case{Value::object({{"contextWindow", 1}}), none},
       }) {
    put(with_provider("p", {{"models", c.models}}));
    auto got = read_model_advanced_settings("p");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.expected) << c.models.dump();
  }
  // With no provider at all the result is the same pair of nulls, not an error.
  put(Value::object());
  EXPECT_EQ(read_model_advanced_settings("p").value(), none);
}

// A given number is set on the first model and std::nullopt removes the key. A models value that
// is absent, not a list or empty becomes a list with one object. A null first element turns into
// an object only if there is a number to store: with 9 it becomes {"contextWindow": 9}, with
// neither limit it stays null.
TEST_F(ModelCatalog, WriteAdvancedSettingsTable) {
  struct Case {
    Value entry;
    std::optional<std::uint64_t> context;
    std::optional<std::uint64_t> max;
    Value expected_models;
    std::string log;
  };
  // Has a contextWindow of its own, so clearing or setting the limit on more than the first model
  // would show up.
  Value second = {{"id", "b"}, {"contextWindow", 7}};
  for (const Case& c : {
           Case{{{"models", {{{"id", "a"}, {"contextWindow", 1}, {"maxTokens", 2}}, second}}},
                std::nullopt,
                std::nullopt,
                {{{"id", "a"}}, second},
                "provider=p, contextWindow=None, maxTokens=None"},
           Case{{{"models", {{{"id", "a"}}}}},
                200000,
                4096,
                {{{"id", "a"}, {"contextWindow", 200000}, {"maxTokens", 4096}}},
                "provider=p, contextWindow=Some(200000), maxTokens=Some(4096)"},
           Case{{{"apiKey", "k"}},
                std::nullopt,
                8192,
                {{{"maxTokens", 8192}}},
                "contextWindow=None, maxTokens=Some(8192)"},
           Case{{{"models", "odd"}}, 5, std::nullopt, {{{"contextWindow", 5}}}, "Some(5)"},
           Case{
               {{"models", Value::array()}}, std::nullopt, std::nullopt, {Value::object()}, "None"},
           Case{{{"models", {nullptr}}}, 9, std::nullopt, {{{"contextWindow", 9}}}, "Some(9)"},
           Case{{{"models", {nullptr}}}, std::nullopt, std::nullopt, {nullptr}, "None"},
       }) {
    testing::LogCapture logs;
    put(with_provider("p", c.entry));
    auto s = write_model_advanced_settings("p", c.context, c.max);
    ASSERT_TRUE(s.ok()) << s.error();
    Value got = doc()["models"]["providers"]["p"];
    EXPECT_EQ(got["models"], c.expected_models) << c.entry.dump();
    // The other members of the provider entry, such as apiKey, have to survive the rewrite of
    // models.
    for (const auto& [k, v] : c.entry.items())
      if (k != "models") {
        EXPECT_EQ(got[k], v);
      }
    std::string log = logs.text();
    EXPECT_NE(log.find("[config] 更新模型高级设置: "), std::string::npos);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
  }
}

// Covers a provider that is not there, one that is not an object and a first model that is a
// number. Unlike null in the table above, 7 is not replaced by an object.
TEST_F(ModelCatalog, WriteAdvancedSettingsRefusesWithoutWriting) {
  struct Case {
    std::string file;
    std::string error;
  };
  for (const Case& c : {
           Case{"{\"models\": {\"providers\": {\"q\": {}}}}", "Provider 'p' 未找到配置"},
           Case{"{}", "Provider 'p' 未找到配置"},
           Case{"{\"models\": {\"providers\": {\"p\": 5}}}", "Provider 'p' 的配置不是对象"},
           Case{"{\"models\": {\"providers\": {\"p\": {\"models\": [7]}}}}",
                "Provider 'p' 的第一个模型条目不是对象"},
       }) {
    testing::write_text(home.config_file(), c.file);
    auto s = write_model_advanced_settings("p", 1, std::nullopt);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    // Comparing raw text catches even a rewrite that would change nothing but the spacing.
    EXPECT_EQ(slurp(home.config_file()), c.file);
  }
}

// The primary is the provider id and the model joined by "/", so "nowhere" and "m/x" give
// "nowhere/m/x". The provider need not be in the document, and absent or null parents are created
// on the way. An old primary that is missing or not a string is logged as empty text.
TEST_F(ModelCatalog, DefaultModel) {
  struct Case {
    Value doc;
    std::string old_value;
  };
  for (const Case& c : {
           Case{Value::object(), ""},
           Case{{{"agents", {{"defaults", {{"model", {{"primary", "a/b"}}}}}}}}, "a/b"},
           Case{{{"agents", {{"defaults", nullptr}}}}, ""},
           Case{{{"agents", {{"defaults", {{"model", {{"primary", 3}}}}}}}}, ""},
       }) {
    testing::LogCapture logs;
    put(c.doc);
    ASSERT_TRUE(set_default_model("nowhere", "m/x").ok());
    EXPECT_EQ(doc()["agents"]["defaults"]["model"]["primary"], "nowhere/m/x");
    EXPECT_NE(logs.text().find("[config] 更新默认模型: " + c.old_value + " → nowhere/m/x"),
              std::string::npos)
        << logs.text();
  }
  // A model member holding text cannot take a primary key, so the call fails and the text stays.
  put({{"agents", {{"defaults", {{"model", "text"}}}}}});
  auto s = set_default_model("p", "m");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(doc()["agents"]["defaults"]["model"], "text");

  put(Value::object());
  // Neither part is checked for being empty; two empty strings still give the separator.
  ASSERT_TRUE(set_default_model("", "").ok());
  EXPECT_EQ(doc()["agents"]["defaults"]["model"]["primary"], "/");
}

}  // namespace
}  // namespace tw::sdk
