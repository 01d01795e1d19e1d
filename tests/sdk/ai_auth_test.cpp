/*
 * Exercises how the SDK decides whether an AI provider has credentials and which model is in use.
 * Both questions go to the command line first and fall back to the files under the home folder
 * when its answer is unusable or negative. A test sets the fake command line's answer, writes the
 * configuration, the main agent's models.json or its auth profiles, then checks the result and
 * often the log line that names the path taken. The fake's rules pile up in the fixture, so a test
 * that changes its answer has to empty them first.
 */
#include "commands/tidewick_sdk/ai_auth.h"

#include "platform/host/process.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

namespace fs = std::filesystem;
using json::Value;
using V = std::vector<std::string>;

// Log lines compared word for word, which tell the fallback reasons apart: the list call failed,
// the list call found nothing configured, the status call failed, the status call gave an empty
// result, and the command line was skipped because the primary is builtin-platform.
constexpr const char* kListFailed = "[config] CLI models list 失败，回退到文件解析";
constexpr const char* kListSaysNo = "[config] CLI 返回未配置，回退到文件解析复查";
constexpr const char* kStatusFailed = "[config] CLI models status 失败，回退到文件解析";
constexpr const char* kStatusEmpty = "[config] CLI 返回空结果，回退到文件解析";
constexpr const char* kSkipCli = "[config] primary 为 builtin-platform，跳过 CLI 直接文件解析";

class AiAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a machine without node reports
    // this one message instead of a string of misleading ones.
    ASSERT_FALSE(testing::machine_node().empty()) << "the tests need node on PATH";
    home.deploy();
    host::set_process_path(std::nullopt);
  }
  fs::path agent_dir() { return home.home() / ".tidewick/agents/main/agent"; }
  void config(const Value& doc) { testing::write_text(home.config_file(), json::to_text(doc)); }
  void profiles(const Value& doc) {
    testing::write_text(agent_dir() / "auth-profiles.json", json::to_text(doc));
  }
  void agent_models(const Value& doc) {
    testing::write_text(agent_dir() / "models.json", json::to_text(doc));
  }
  // The fake's answer to "models list" / "models status".
  void answer(const std::string& sub, const std::string& stdout_text, int exit_code = 0) {
    // Appends a rule instead of replacing the earlier one. Loops that call this again reset rules
    // to an empty array beforehand.
    rules.push_back({{"match", V{"models", sub}}, {"stdout", stdout_text}, {"exit", exit_code}});
    home.control(rules);
  }
  std::size_t cli_calls() { return home.calls().size(); }

  testing::PlatformHome home;
  Value rules = Value::array();
};

// Builds the configuration document. With an empty primary the "agents" branch is left out
// entirely, which stands for a user who chose no default model.
Value providers_doc(const Value& providers, const std::string& primary = "") {
  Value doc = {{"models", {{"providers", providers}}}};
  if (!primary.empty()) doc["agents"]["defaults"]["model"]["primary"] = primary;
  return doc;
}

// The answer expected when a model is found. hasAuth is fixed to true because a provider without
// credentials is not reported at all: the result is then null.
Value configured(const std::string& provider, const std::string& base, const std::string& model) {
  return {{"providerKey", provider}, {"baseUrl", base}, {"modelId", model}, {"hasAuth", true}};
}

TEST_F(AiAuth, CommandLineAvailableModelDecides) {
  // One available model is enough, even after an unavailable one. The log must hold no "[config]"
  // line, which shows that the files were not consulted as a fallback.
  answer("list",
         R"({"models": [{"id": "x", "available": false}, {"id": "y", "available": true}]})");
  testing::LogCapture logs;
  auto got = check_ai_auth_configured();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(*got);
  std::string log = logs.text();
  EXPECT_EQ(log.find("[config]"), std::string::npos) << log;
  EXPECT_EQ(home.last_call()["argv"], (V{"models", "list", "--json"}));
}

TEST_F(AiAuth, CommandLineVerdictsThatFallBackToTheFiles) {
  struct Case {
    std::string out;
    int exit_code;
    std::string line;
  };
  // The first four answers are valid JSON that names no available model: the string "true" is not
  // the boolean, and "models" must be an array. The last three count as a failed call: text before
  // the JSON, a nonzero exit code even with a good answer, and empty output.
  for (const Case& c : {
           Case{R"({"models": [{"available": false}, {"available": "true"}]})", 0, kListSaysNo},
           Case{R"({"models": []})", 0, kListSaysNo},
           Case{R"({"models": {"a": {"available": true}}})", 0, kListSaysNo},
           Case{R"([1])", 0, kListSaysNo},
           Case{"warning: something\n{\"models\": [{\"available\": true}]}", 0, kListFailed},
           Case{R"({"models": [{"available": true}]})", 1, kListFailed},
           Case{"", 0, kListFailed},
       }) {
    SCOPED_TRACE(c.out);
    rules = Value::array();
    answer("list", c.out, c.exit_code);
    // Each answer is tried with and without a usable key in the file, so the result can be seen to
    // follow the file and not the command line. A key of blanks counts as none.
    for (bool with_key : {false, true}) {
      config(providers_doc({{"openai", {{"apiKey", with_key ? "sk" : " "}}}}));
      testing::LogCapture logs;
      auto got = check_ai_auth_configured();
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, with_key);
      EXPECT_NE(logs.text().find(c.line), std::string::npos) << logs.text();
    }
  }
}

TEST_F(AiAuth, FileCredentialRules) {
  // An unusable answer from the command line, so the files alone decide.
  answer("list", "not json");
  struct Case {
    std::string name;
    Value providers;        // in tidewick.json
    Value agent_providers;  // in the main agent's models.json (null: no file)
    Value profile_set;      // auth-profiles.json (null: no file)
    bool expected;
  };
  Value profile_for_p = {{"profiles", {{"one", {{"provider", "p"}, {"key", "k"}}}}}};
  // A provider counts when its apiKey is not blank, or when a profile names exactly its id and has
  // a non-blank "key"; "apiKey" in a profile is not looked at. Setting "auth" to "token" rules the
  // provider out whatever key or profile it has.
  std::vector<Case> cases = {
      {"token auth with key does not count",
       {{"p", {{"auth", "token"}, {"apiKey", "sk"}}}},
       nullptr,
       nullptr,
       false},
      {"key without auth counts", {{"p", {{"apiKey", "sk"}}}}, nullptr, nullptr, true},
      {"blank key does not count", {{"p", {{"apiKey", " \t"}}}}, nullptr, nullptr, false},
      {"profile key counts", {{"p", Value::object()}}, nullptr, profile_for_p, true},
      {"token auth beats a profile", {{"p", {{"auth", "token"}}}}, nullptr, profile_for_p, false},
      {"profile with apiKey only does not count",
       {{"p", Value::object()}},
       nullptr,
       {{"profiles", {{"one", {{"provider", "p"}, {"apiKey", "k"}}}}}},
       false},
      {"blank profile key does not count",
       {{"p", Value::object()}},
       nullptr,
       {{"profiles", {{"one", {{"provider", "p"}, {"key", "  "}}}}}},
       false},
      {"profile of another id (case-sensitive)",
       {{"p", Value::object()}},
       nullptr,
       {{"profiles", {{"one", {{"provider", "P"}, {"key", "k"}}}}}},
       false},
      {"agent models.json counts", Value::object(), {{"q", {{"apiKey", "sk"}}}}, nullptr, true},
      {"nothing anywhere", Value::object(), Value::object(), Value::object(), false},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    // Clears the files of the previous case; a leftover profile or models.json could otherwise
    // turn a later "does not count" into true.
    fs::remove_all(home.home() / ".tidewick", ignored);
    config(providers_doc(c.providers));
    // Null writes no file, while an empty object writes a file without entries, so both situations
    // can be told apart in the table.
    if (!c.agent_providers.is_null()) agent_models({{"providers", c.agent_providers}});
    if (!c.profile_set.is_null()) profiles(c.profile_set);
    auto got = check_ai_auth_configured();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.expected) << c.name;
  }

  // Broken files are skipped silently; what remains decides.
  testing::write_text(home.config_file(), "{broken");
  agent_models({{"providers", {{"q", {{"apiKey", "sk"}}}}}});
  EXPECT_TRUE(check_ai_auth_configured().value());
  testing::write_text(agent_dir() / "models.json", "[");
  // With both files unreadable the answer is a plain false, not an error.
  EXPECT_FALSE(check_ai_auth_configured().value());
}

TEST_F(AiAuth, NoHomeFolderFailsWhenTheFilesAreNeeded) {
  // Without a home folder the deployment is not found either, so the command
  // line cannot answer and both operations reach the files.
  fakes::EnvGuard no_home("HOME", std::nullopt);
  auto model = resolve_configured_model();
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.error(), "Failed to get HOME directory");
  auto configured_auth = check_ai_auth_configured();
  ASSERT_FALSE(configured_auth.ok());
  EXPECT_EQ(configured_auth.error(), "Failed to get HOME directory");
  // Reading the profiles reports no error here: without a home folder it gives an empty result.
  EXPECT_TRUE(read_auth_profiles().empty());
}

TEST_F(AiAuth, ModelFromTheStatusCall) {
  struct Case {
    std::string status;
    Value expected;  // null: falls back (and finds nothing)
  };
  // Assembles a status answer from raw JSON fragments, so a case can leave out a member, set it to
  // null or give it the wrong type.
  auto with_auth = [](const std::string& defaults, const std::string& providers) {
    return "{" + defaults + R"(, "auth": {"providers": )" + providers + "}}";
  };
  std::string p1 = R"([{"provider": "openai", "profiles": {"count": 1}}])";
  // The default is split at the first slash: "a/b/c" is provider a with model b/c, and a name
  // without a slash leaves the model empty. defaultModel is used when resolvedDefault is absent,
  // but not when it is null. The provider needs an entry with a positive integer count: 0 and 1.0
  // do not qualify, while a later entry for the same provider can. The base URL comes from the
  // configuration, hence the empty one for a, which is not listed there.
  std::vector<Case> cases = {
      {with_auth(R"("resolvedDefault": "openai/gpt-4o")", p1),
       configured("openai", "https://api.openai.example/v1", "gpt-4o")},
      {with_auth(R"("resolvedDefault": "openai")", p1),
       configured("openai", "https://api.openai.example/v1", "")},
      {with_auth(R"("defaultModel": "a/b/c")", R"([{"provider": "a", "profiles": {"count": 2}}])"),
       configured("a", "", "b/c")},
      {with_auth(R"("resolvedDefault": null, "defaultModel": "openai/gpt-4o")", p1), nullptr},
      {with_auth(R"("resolvedDefault": "")", p1), nullptr},
      {with_auth(R"("resolvedDefault": "openai/x")",
                 R"([{"provider": "openai", "profiles": {"count": 0}}])"),
       nullptr},
      {with_auth(R"("resolvedDefault": "openai/x")",
                 R"([{"provider": "openai", "profiles": {"count": 1.0}}])"),
       nullptr},
      {with_auth(R"("resolvedDefault": "openai/x")",
                 R"([{"provider": "openai"}, {"provider": "openai", "profiles": {"count": 3}}])"),
       configured("openai", "https://api.openai.example/v1", "x")},
      {with_auth(R"("resolvedDefault": "openai/x")", R"({"provider": "openai"})"), nullptr},
  };
  // No apiKey is given, so the fallback to the files finds nothing and a rejected status answer
  // shows up as null.
  config(providers_doc({{"openai", {{"baseUrl", "https://api.openai.example/v1"}}}}));
  for (const Case& c : cases) {
    rules = Value::array();
    answer("status", c.status);
    testing::LogCapture logs;
    auto got = resolve_configured_model();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.expected) << c.status;
    std::string log = logs.text();
    // The log line must appear exactly in the cases that expect null.
    EXPECT_EQ(log.find(kStatusEmpty) != std::string::npos, c.expected.is_null()) << log;
  }
  // Keys of the answer come out in sorted order.
  rules = Value::array();
  answer("status", cases[0].status);
  EXPECT_EQ(json::to_text(resolve_configured_model().value()),
            R"({"baseUrl":"https://api.openai.example/v1","hasAuth":true,"modelId":"gpt-4o",)"
            R"("providerKey":"openai"})");
}

// The document is read (and parsed, megabytes with thousands of providers)
// once per call: a change made while the command line runs is not mixed in.
TEST_F(AiAuth, ConfiguredModelReadsTheDocumentOnce) {
  config(providers_doc({{"openai", {{"apiKey", "sk"}, {"baseUrl", "u1"}}}}));
  // The fake swaps the base URL from u1 to u2 while the status call runs. The expected u1 shows
  // that the document was read before the call and not again afterwards.
  rules.push_back(
      {{"match", V{"models", "status"}},
       {"stdout", R"({"resolvedDefault": "openai/gpt-4o", "auth": {"providers": )"
                  R"([{"provider": "openai", "profiles": {"count": 1}}]}})"},
       {"write_config", {{"models", {{"providers", {{"openai", {{"baseUrl", "u2"}}}}}}}}}});
  home.control(rules);
  EXPECT_EQ(resolve_configured_model().value(), configured("openai", "u1", "gpt-4o"));
}

TEST_F(AiAuth, StatusFailureFallsBackToTheFiles) {
  answer("status", "oops", 0);
  // Both providers have a key, so it is the primary that selects openai. Its gpt-4o also wins over
  // the listed model "first".
  config(providers_doc(
      {{"openai", {{"apiKey", "sk"}, {"baseUrl", "u1"}, {"models", {{{"id", "first"}}}}}},
       {"anthropic", {{"apiKey", "sk"}, {"baseUrl", "u2"}}}},
      "openai/gpt-4o"));
  testing::LogCapture logs;
  EXPECT_EQ(resolve_configured_model().value(), configured("openai", "u1", "gpt-4o"));
  EXPECT_NE(logs.text().find(kStatusFailed), std::string::npos);
}

TEST_F(AiAuth, BuiltinPrimarySkipsTheCommandLine) {
  for (std::string primary : {"builtin-platform/m1", "builtin-platform"}) {
    config(providers_doc({{"builtin-platform", {{"apiKey", "k"}, {"baseUrl", "https://gw/v1"}}}},
                         primary));
    // Compared after the call to show that no process was started.
    std::size_t before = cli_calls();
    testing::LogCapture logs;
    auto got = resolve_configured_model();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, configured("builtin-platform", "https://gw/v1",
                               primary == "builtin-platform" ? "" : "m1"));
    EXPECT_EQ(cli_calls(), before) << "no command-line run";
    EXPECT_NE(logs.text().find(kSkipCli), std::string::npos);
  }
}

TEST_F(AiAuth, FilesOnlyChoice) {
  struct Case {
    std::string name;
    Value providers;
    std::string primary;
    Value expected;
  };
  Value anthropic = {{"apiKey", "sk"}, {"models", {{{"id", "claude"}}, {{"id", "other"}}}}};
  // The preferred provider is the part of the primary before the slash and is taken if it has a
  // key. Otherwise the first provider with a key is used, together with its own first listed
  // model: gpt-4o is not carried over to anthropic. A primary without a slash also takes the first
  // listed model, here m0, unlike the status call, which leaves the model empty.
  std::vector<Case> cases = {
      {"preferred with key",
       {{"openai", {{"apiKey", "sk"}}}, {"anthropic", anthropic}},
       "openai/gpt-4o",
       configured("openai", "", "gpt-4o")},
      {"preferred without key: first with key, its first model",
       {{"openai", Value::object()}, {"anthropic", anthropic}},
       "openai/gpt-4o",
       configured("anthropic", "", "claude")},
      {"first with key lists no model",
       {{"openai", Value::object()}, {"anthropic", {{"apiKey", "sk"}}}},
       "openai/gpt-4o",
       configured("anthropic", "", "")},
      {"primary without slash: first model of the preferred",
       {{"openai", {{"apiKey", "sk"}, {"models", {{{"id", "m0"}}}}}}},
       "openai",
       configured("openai", "", "m0")},
      {"primary ending in slash",
       {{"openai", {{"apiKey", "sk"}}}},
       "openai/",
       configured("openai", "", "")},
      {"no provider with a key", {{"openai", {{"apiKey", ""}}}}, "openai/x", nullptr},
  };
  // A status answer without content sends resolve_configured_model() to the files, so both
  // functions must agree in every case below.
  answer("status", "{}");
  for (const Case& c : cases) {
    config(providers_doc(c.providers, c.primary));
    auto got = configured_model_from_files();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.expected) << c.name;
    EXPECT_EQ(resolve_configured_model().value(), c.expected) << c.name;
  }
  // The main agent's models.json is the second source, with the same preference.
  config(providers_doc({{"openai", Value::object()}}, "q/m9"));
  agent_models({{"providers", {{"q", {{"apiKey", "k"}, {"baseUrl", "bq"}}}}}});
  EXPECT_EQ(configured_model_from_files().value(), configured("q", "bq", "m9"));
}

}  // namespace
}  // namespace tw::sdk
