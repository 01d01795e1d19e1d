/*
 * Checks how a provider's entry is written into the JSON config file, how its traces are removed
 * again, and how a foundry endpoint is brought into its base form. One call to
 * write_provider_config touches several places: the provider entry, the default primary model, the
 * plugin allow list and the gateway mode. The two supported providers follow different rules for
 * these, which the tables set side by side. The writing tests go through a file in a temporary
 * home and read it back, while removal works on a document in memory. Log lines are checked too,
 * above all for not containing the key.
 */
#include "commands/tidewick_sdk/provider_writer.h"

#include "commands/tidewick_sdk/config.h"
#include "config/edition.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

using json::Value;
using testing::slurp;

class ProviderWriter : public ::testing::Test {
 protected:
  // Takes a valid document; the test with malformed files writes its text directly.
  void put(const Value& doc) { testing::write_text(home.config_file(), json::to_text(doc)); }
  Value doc() { return Value::parse(slurp(home.config_file())); }
  testing::PlatformHome home;
};

// The full model entry expected for an id. The name repeats the id and the rest is fixed, so a
// change to the written defaults has to be made here as well.
Value model(const std::string& id) {
  return {{"id", id},
          {"name", id},
          {"api", "openai-completions"},
          {"reasoning", false},
          {"input", {"text"}},
          {"cost", {{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}}},
          {"contextWindow", 128000},
          {"maxTokens", 16384}};
}

TEST_F(ProviderWriter, ModelEntryIsWrittenWithIntegers) {
  ASSERT_TRUE(write_provider_config("microsoft-foundry", "k", "https://h", "m", true).ok());
  std::string text = slurp(home.config_file());
  // The raw text is searched because comparing parsed numbers may not tell 128000 from 128000.0.
  EXPECT_NE(text.find("\"contextWindow\": 128000,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"cacheRead\": 0,"), std::string::npos);
  // Holds for the whole file, so the key, endpoint and model of this test must not contain ".0"
  // themselves.
  EXPECT_EQ(text.find(".0"), std::string::npos);
  EXPECT_EQ(doc()["models"]["providers"]["microsoft-foundry"]["models"],
            Value::array({model("m")}));
}

// The builtin provider takes the primary if it is unset, empty, already its own or forced, and
// takes its name off the allow list. The foundry provider takes the primary regardless of force
// and adds its name to an existing list unless it is there. With an empty model the builtin one
// leaves the primary alone even when forced, while the foundry one writes "microsoft-foundry/".
TEST_F(ProviderWriter, PrimaryAndAllowListTable) {
  struct Case {
    std::string provider;
    std::string model;
    bool force;
    Value primary;  // null: no agents member at all
    Value allow;    // null: no plugins member at all
    Value want_primary;
    Value want_allow;
  };
  // Contains the builtin name twice, so removing just the first match would fail. The foundry
  // cases keep both, since they only append.
  const Value allow3 = {"builtin-platform", "feishu", "builtin-platform"};
  const Value other = "openai/gpt-4o";
  std::vector<Case> cases = {
      {"builtin-platform", "m1", false, nullptr, nullptr, "builtin-platform/m1", nullptr},
      {"builtin-platform", "m1", false, "", allow3, "builtin-platform/m1", {"feishu"}},
      {"builtin-platform", "m1", false, other, allow3, other, {"feishu"}},
      {"builtin-platform", "m1", true, other, nullptr, "builtin-platform/m1", nullptr},
      {"builtin-platform", "m1", false, "builtin-platform/old", nullptr, "builtin-platform/m1",
       nullptr},
      {"builtin-platform", "", true, other, {"x"}, other, {"x"}},
      {"builtin-platform", "", false, nullptr, nullptr, nullptr, nullptr},
      {"microsoft-foundry",
       "d1",
       false,
       other,
       allow3,
       "microsoft-foundry/d1",
       {"builtin-platform", "feishu", "builtin-platform", "microsoft-foundry"}},
      {"microsoft-foundry",
       "d1",
       true,
       nullptr,
       {"microsoft-foundry"},
       "microsoft-foundry/d1",
       {"microsoft-foundry"}},
      {"microsoft-foundry",
       "",
       false,
       nullptr,
       Value::array(),
       "microsoft-foundry/",
       {"microsoft-foundry"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + " model=" + c.model + " force=" + std::to_string(c.force) +
                 " primary=" + c.primary.dump() + " allow=" + c.allow.dump());
    Value start = {{"gateway", {{"port", 18800}}}};
    // Null leaves the parents out altogether, which is a different start from an empty string
    // stored as primary.
    if (!c.primary.is_null()) start["agents"]["defaults"]["model"]["primary"] = c.primary;
    if (!c.allow.is_null()) start["plugins"]["allow"] = c.allow;
    put(start);
    auto s = write_provider_config(c.provider, "sk-1", "https://e.example/", c.model, c.force);
    ASSERT_TRUE(s.ok()) << s.error();
    Value got = doc();
    // Asking contains first turns an absent member into null, the table's sign for "not there". An
    // allow list must not appear where none was.
    Value primary =
        got.contains("agents") ? got["agents"]["defaults"]["model"]["primary"] : Value();
    EXPECT_EQ(primary, c.want_primary);
    EXPECT_EQ(got.contains("plugins") ? got["plugins"]["allow"] : Value(), c.want_allow);
    // The mode is set in every case, and the port beside it has to survive.
    EXPECT_EQ(got["gateway"]["mode"], "local");
    EXPECT_EQ(got["gateway"]["port"], 18800);
  }
}

// An empty endpoint selects the built-in address. All trailing slashes are dropped, but spaces
// stay. The test for empty comes before the stripping: "///" ends as "" and does not fall back to
// the built-in address.
TEST_F(ProviderWriter, BuiltinEntry) {
  struct Case {
    std::string endpoint;
    std::string base_url;
  };
  std::string builtin = std::string(edition::kAiGatewayBase) + "/v1";
  for (const Case& c :
       {Case{"", builtin}, Case{"https://gw.example/v1///", "https://gw.example/v1"},
        Case{" https://gw.example ", " https://gw.example "}, Case{"///", ""}}) {
    // Starting from an empty document keeps the previous case's models and primary out of this
    // one.
    put(Value::object());
    ASSERT_TRUE(write_provider_config("builtin-platform", "sk-b", c.endpoint, "m", false).ok());
    EXPECT_EQ(doc()["models"]["providers"]["builtin-platform"],
              (Value{{"baseUrl", c.base_url},
                     {"api", "openai-completions"},
                     {"authHeader", true},
                     {"apiKey", "sk-b"},
                     {"models", {model("m")}}}))
        << c.endpoint;
  }
}

// The entry is built anew and just its models value is carried over, so an unknown member such as
// "extra" is lost. With no model given, the primary stays as well.
TEST_F(ProviderWriter, BuiltinRefreshWithoutModelKeepsTheListAndDropsOtherFields) {
  testing::LogCapture logs;
  Value old_models = {{{"id", "a"}}, {{"id", "b"}}};
  put({{"models",
        {{"providers",
          {{"builtin-platform", {{"models", old_models}, {"extra", 1}, {"apiKey", "old"}}}}}}},
       {"agents", {{"defaults", {{"model", {{"primary", "openai/x"}}}}}}}});
  ASSERT_TRUE(
      write_provider_config("builtin-platform", "new-key", "https://gw/v1", "", false).ok());
  Value entry = doc()["models"]["providers"]["builtin-platform"];
  EXPECT_EQ(entry["models"], old_models);
  EXPECT_FALSE(entry.contains("extra"));
  EXPECT_EQ(entry["apiKey"], "new-key");
  EXPECT_EQ(doc()["agents"]["defaults"]["model"]["primary"], "openai/x");
  std::string log = logs.text();
  // The line feed right after "model=" shows that the empty model is logged as empty.
  EXPECT_NE(log.find("[config] 直接写入 builtin-platform 配置: baseUrl=https://gw/v1, model=\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("new-key"), std::string::npos);

  // A models value of another type is copied as it is.
  put({{"models", {{"providers", {{"builtin-platform", {{"models", "odd"}}}}}}}});
  ASSERT_TRUE(write_provider_config("builtin-platform", "k", "", "", false).ok());
  EXPECT_EQ(doc()["models"]["providers"]["builtin-platform"]["models"], "odd");
}

// The builtin provider is not forced here, so the foreign primary stays and the log says so.
TEST_F(ProviderWriter, KeepLineWhenAnotherProvidersPrimaryStays) {
  testing::LogCapture logs;
  put({{"agents", {{"defaults", {{"model", {{"primary", "openai/gpt-4o"}}}}}}}});
  ASSERT_TRUE(write_provider_config("builtin-platform", "k", "", "m", false).ok());
  EXPECT_NE(
      logs.text().find("[config] 保留已有第三方 provider 配置, 不覆盖 primary: openai/gpt-4o"),
      std::string::npos);
}

TEST_F(ProviderWriter, FoundryEndpointNormalisation) {
  struct Case {
    std::string endpoint;
    std::string normalized;
  };
  for (const Case& c : {
           Case{"  https://res.example.com/openai/deployments/gpt?api-version=1#top  ",
                "https://res.example.com"},
           Case{"https://res.example.com/OpenAI/", "https://res.example.com"},
           Case{"https://res.example.com/api/projects/p/",
                "https://res.example.com/api/projects/p"},
           Case{"https://res.example.com/x/openai/v1", "https://res.example.com/x"},
           Case{"https://res.example.com", "https://res.example.com"},
           Case{"https://res.example.com#frag/openai", "https://res.example.com"},
           Case{"   ", ""},
           Case{"", ""},
           // A host that begins with "openai" is a name, not the path segment.
           Case{"https://openai-prod.example.com/openai/v1", "https://openai-prod.example.com"},
           Case{"https://OPENAIX.example", "https://OPENAIX.example"},
           Case{"res.example.com/openai", "res.example.com"},
           Case{"openai.example.com", "openai.example.com"},
       })
    EXPECT_EQ(normalize_foundry_endpoint(c.endpoint), c.normalized) << c.endpoint;
}

// The stored address is the normalised endpoint plus "/openai/v1", so a pasted address that
// already has the segment does not get it twice. The key is stored both as apiKey and as the
// "api-key" header, with authHeader off.
TEST_F(ProviderWriter, FoundryEntryAndLogWithoutKey) {
  testing::LogCapture logs;
  ASSERT_TRUE(write_provider_config("microsoft-foundry", "sk-f", " https://r.example/openai?x=1 ",
                                    "gpt-4o", false)
                  .ok());
  EXPECT_EQ(doc()["models"]["providers"]["microsoft-foundry"],
            (Value{{"baseUrl", "https://r.example/openai/v1"},
                   {"api", "openai-completions"},
                   {"authHeader", false},
                   {"apiKey", "sk-f"},
                   {"headers", {{"api-key", "sk-f"}}},
                   {"models", {model("gpt-4o")}}}));
  std::string log = logs.text();
  // The log shows the normalised endpoint without the suffix that the file gets.
  EXPECT_NE(
      log.find(
          "[config] 直接写入 microsoft-foundry 配置: endpoint=https://r.example, model=gpt-4o"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("sk-f"), std::string::npos);
}

// A missing file is no error here: writing starts from an empty document, unlike
// set_default_model, which fails.
TEST_F(ProviderWriter, NoDocumentCreatesOnlyWhatItWrites) {
  ASSERT_TRUE(write_provider_config("microsoft-foundry", "k", "https://r", "d", true).ok());
  Value got = doc();
  // The three members are models, agents and gateway. An allow list is not created, because the
  // name is added only to one that exists.
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got["agents"],
            (Value{{"defaults", {{"model", {{"primary", "microsoft-foundry/d"}}}}}}));
  EXPECT_EQ(got["gateway"], (Value{{"mode", "local"}}));
  EXPECT_EQ(got["models"]["providers"].size(), 1u);
  EXPECT_FALSE(got.contains("plugins"));
}

// Covers provider names that are not supported, including one that differs just in case, text that
// does not parse, and parents that cannot hold the new keys. In the last case it is the agents
// part that cannot be written, and the provider entry must not reach the file either.
TEST_F(ProviderWriter, RefusalsLeaveTheFileAlone) {
  struct Case {
    std::string file;
    std::string provider;
    std::string error_start;
  };
  std::string path = home.config_file().string();
  for (const Case& c : {
           Case{"{\"a\": 1}", "openai", "Provider 'openai' 不支持直接配置写入"},
           Case{"{\"a\": 1}", "Builtin-Platform", "Provider 'Builtin-Platform' 不支持直接配置写入"},
           Case{"{\"a\": 1}", "", "Provider '' 不支持直接配置写入"},
           Case{"{not json", "builtin-platform", "Failed to parse " + path + ": "},
           Case{"[1, 2]", "microsoft-foundry", "Cannot set models.providers.microsoft-foundry"},
           Case{"{\"models\": {\"providers\": 3}}", "builtin-platform", "Cannot set "},
           Case{"{\"agents\": {\"defaults\": \"x\"}}", "microsoft-foundry", "Cannot set "},
       }) {
    testing::write_text(home.config_file(), c.file);
    auto s = write_provider_config(c.provider, "k", "https://r", "m", true);
    ASSERT_FALSE(s.ok()) << c.provider << " " << c.file;
    // Compares the beginning alone; the rest of a parse message comes from the parser.
    EXPECT_EQ(s.error().rfind(c.error_start, 0), 0u) << s.error();
    EXPECT_EQ(slurp(home.config_file()), c.file);
  }
}

// The traces are the provider entry, a primary that begins with the name and a slash, and every
// mention in the allow list. Their neighbours stay: in the first case "x" remains beside the
// removed primary, and 1 and the object remain in the list. Containers are not cleaned up, so the
// last case ends with an empty allow array.
TEST(ProviderRemoval, RemovesOnlyTheProvidersThreeTraces) {
  struct Case {
    Value doc;
    Value want;  // null: unchanged
  };
  // Another provider's primary with a member beside it; both must come through untouched.
  const Value kept_model = {{"primary", "openai/gpt-4o"}, {"fallbacks", {"x"}}};
  std::vector<Case> cases = {
      {{{"models",
         {{"providers", {{"builtin-platform", {{"apiKey", "k"}}}, {"openai", 1}}},
          {"mode", "merge"}}},
        {"agents", {{"defaults", {{"model", {{"primary", "builtin-platform/m"}, {"x", 1}}}}}}},
        {"plugins",
         {{"allow", {"builtin-platform", 1, {{"a", 1}}, "feishu", "builtin-platform"}},
          {"entries", 2}}}},
       {{"models", {{"providers", {{"openai", 1}}}, {"mode", "merge"}}},
        {"agents", {{"defaults", {{"model", {{"x", 1}}}}}}},
        {"plugins", {{"allow", {1, {{"a", 1}}, "feishu"}}, {"entries", 2}}}}},
      // A primary of the provider's name alone, of a longer name, or of
      // another provider stays; so does an allow list without the name.
      {{{"agents", {{"defaults", {{"model", {{"primary", "builtin-platform"}}}}}}}}, nullptr},
      {{{"agents", {{"defaults", {{"model", {{"primary", "builtin-platformx/m"}}}}}}}}, nullptr},
      {{{"agents", {{"defaults", {{"model", kept_model}}}}}, {"plugins", {{"allow", {"feishu"}}}}},
       nullptr},
      // Values of other types skip their removal.
      {{{"models", {{"providers", {"builtin-platform"}}}},
        {"agents", {{"defaults", {{"model", "builtin-platform/m"}}}}},
        {"plugins", {{"allow", "builtin-platform"}}}},
       nullptr},
      {{{"agents", {{"defaults", {{"model", {{"primary", 5}}}}}}}}, nullptr},
      {Value::object(), nullptr},
      {{{"plugins", {{"allow", {"builtin-platform"}}}}},
       {{"plugins", {{"allow", Value::array()}}}}},
  };
  for (const Case& c : cases) {
    // The function edits its argument in place, so it gets a copy and c.doc remains for the
    // comparison.
    Value doc = c.doc;
    bool changed = remove_provider_config(doc, "builtin-platform");
    // The return value must agree with the document: true exactly when something was removed, so a
    // caller can tell whether there is anything to save.
    EXPECT_EQ(changed, !c.want.is_null()) << c.doc;
    EXPECT_EQ(doc, c.want.is_null() ? c.doc : c.want) << c.doc;
  }
}

}  // namespace
}  // namespace tw::sdk
