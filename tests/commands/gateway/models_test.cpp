/*
 * Tests the commands that write and read model providers in the platform's configuration, called
 * by name with JSON arguments. A test may first fill the file through config with a value, then
 * goes through call and checks the answer text, the file as config reads it back and the deploy
 * events. The direct write covers the most ground: it sets the provider, the default model and the
 * gateway settings in one command without running the platform. Refused calls are held to leave
 * the file as it was, or absent if there was none.
 */
#include "commands/gateway/models.h"

#include "tests/commands/gateway/platform_test_support.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
using json::Value;
using V = std::vector<std::string>;

using ModelCommands = testing::PlatformCommands;

// The port is a JSON value and not an integer type, so a test can pass one that is out of range,
// such as 70000, and have the command itself refuse it.
Value direct_call(const std::string& provider, Value port = 18800) {
  return {{"providerKey", provider},
          {"apiKey", "sk-direct-99"},
          {"endpoint", "https://res.example.com/openai/deployments/x?api-version=1"},
          {"modelId", "gpt-4o"},
          {"port", port}};
}

TEST_F(ModelCommands, DirectWriteOfFoundryOnAFreshMachine) {
  testing::LogCapture logs;
  auto got = call("write_provider_config_direct", direct_call("microsoft-foundry"));
  ASSERT_TRUE(got.ok) << got.json;
  EXPECT_EQ(got.json, "true");
  Value doc = config();
  // The endpoint's path and query are replaced, not extended:
  // "/openai/deployments/x?api-version=1" becomes "/openai/v1" on the same host.
  EXPECT_EQ(doc["models"]["providers"]["microsoft-foundry"]["baseUrl"],
            "https://res.example.com/openai/v1");
  EXPECT_EQ(doc["agents"]["defaults"]["model"]["primary"], "microsoft-foundry/gpt-4o");
  EXPECT_EQ(doc["gateway"]["mode"], "local");
  EXPECT_EQ(doc["gateway"]["port"], 18800);
  EXPECT_EQ(doc["gateway"]["controlUi"]["dangerouslyDisableDeviceAuth"], true);
  // No token existed before, so one is created. Its value is not known in advance, and only its
  // length is checked.
  EXPECT_EQ(doc["gateway"]["auth"]["token"].get<std::string>().size(), 36u);
  Value params = {{"provider", "microsoft-foundry"}};
  EXPECT_EQ(deploy_logs(), (std::vector<Value>{
                               {{"line", "正在写入 microsoft-foundry 配置..."},
                                {"i18n_key", "cli.direct_config_writing"},
                                {"i18n_params", params}},
                               {{"line", "microsoft-foundry 配置写入成功 ✅"},
                                {"i18n_key", "cli.direct_config_success"},
                                {"i18n_params", params}},
                           }));
  // The API key has to go into the configuration but must not turn up in the log.
  EXPECT_EQ(logs.text().find("sk-direct-99"), std::string::npos);
  EXPECT_TRUE(home.calls().empty()) << "no platform command-line run";
}

TEST_F(ModelCommands, DirectWriteKeepsAnExistingTokenAndReplacesAnotherDefault) {
  // The token and the default model are both set beforehand, because the write treats them
  // differently: an existing token stays, while the default model gives way to the new provider's.
  config({{"gateway", {{"auth", {{"token", "kept-token"}}}}},
          {"agents", {{"defaults", {{"model", {{"primary", "openai/gpt-4o"}}}}}}}});
  auto got = call("write_provider_config_direct", {{"providerKey", "builtin-platform"},
                                                   {"apiKey", "k"},
                                                   {"endpoint", ""},
                                                   {"modelId", "m1"},
                                                   {"port", 18789}});
  ASSERT_TRUE(got.ok) << got.json;
  Value doc = config();
  EXPECT_EQ(doc["gateway"]["auth"]["token"], "kept-token");
  EXPECT_EQ(doc["agents"]["defaults"]["model"]["primary"], "builtin-platform/m1");
}

TEST_F(ModelCommands, DirectWriteRefusalStopsAfterTheFirstLine) {
  auto got = call("write_provider_config_direct", direct_call("openai"));
  ASSERT_FALSE(got.ok);
  EXPECT_EQ(got.json, testing::text_json("Provider 'openai' 不支持直接配置写入"));
  // The writing line is sent before the provider is checked, so a refused provider leaves that one
  // line and no success line.
  EXPECT_EQ(deploy_lines(), (V{"正在写入 openai 配置..."}));
  EXPECT_FALSE(fs::exists(home.config_file())) << "neither the port nor the token is written";

  auto rejected = call("write_provider_config_direct", direct_call("microsoft-foundry", 70000));
  ASSERT_FALSE(rejected.ok);
  EXPECT_NE(rejected.json.find("port"), std::string::npos) << rejected.json;
  // 70000 is above the highest port, 65535, and is refused while the arguments are read. No
  // writing line is sent, so the count stays at the 1 left by the first call.
  EXPECT_EQ(deploy_lines().size(), 1u);
  EXPECT_FALSE(fs::exists(home.config_file()));
}

TEST_F(ModelCommands, ThinCommandsHandBackTheirOperationsAnswers) {
  // The entry has no maxTokens, which the advanced settings must report as null and not leave out.
  Value models = {{{"id", "gpt-4o"}, {"contextWindow", 128000}}};
  config({{"models", {{"providers", {{"openai", {{"apiKey", "sk"}, {"models", models}}}}}}}});
  struct Case {
    std::string name;
    Value args;
    bool ok;
    std::string answer;
  };
  // The order of the rows matters: get_configured_model can name gpt-4o only because
  // update_default_model has set it two rows earlier. An unknown provider gives an empty list when
  // its catalog is read but an error when its settings are changed.
  for (const Case& c : {
           Case{"get_model_catalog", {{"providerKey", "openai"}}, true, models.dump()},
           Case{"get_model_catalog", {{"providerKey", "nobody"}}, true, "[]"},
           Case{"get_model_advanced_settings",
                {{"providerKey", "openai"}},
                true,
                R"({"contextWindow":128000,"maxTokens":null})"},
           Case{"update_model_advanced_settings",
                {{"providerKey", "nobody"}, {"maxTokens", 1}},
                false,
                testing::text_json("Provider 'nobody' 未找到配置")},
           Case{"update_default_model",
                {{"providerKey", "openai"}, {"modelId", "gpt-4o"}},
                true,
                "null"},
           Case{"is_ai_auth_configured", Value::object(), true, "true"},
           Case{"get_configured_model", Value::object(), true,
                R"({"baseUrl":"","hasAuth":true,"modelId":"gpt-4o","providerKey":"openai"})"},
       }) {
    auto got = call(c.name, c.args);
    EXPECT_EQ(got.ok, c.ok) << c.name << " " << got.json;
    EXPECT_EQ(got.json, c.answer) << c.name;
  }
  // These commands report through their answer alone, including the one that fails.
  EXPECT_TRUE(app.events().empty());
}

TEST_F(ModelCommands, AdvancedSettingsArguments) {
  config(
      {{"models", {{"providers", {{"p", {{"models", {{{"id", "a"}, {"contextWindow", 1}}}}}}}}}}});
  ASSERT_TRUE(
      call("update_model_advanced_settings", {{"providerKey", "p"}, {"maxTokens", 4096}}).ok);
  // An argument left out clears its setting just as null does. The call passed only maxTokens, so
  // the contextWindow of 1 is gone from the entry.
  EXPECT_EQ(config()["models"]["providers"]["p"]["models"][0],
            (Value{{"id", "a"}, {"maxTokens", 4096}}));
  ASSERT_TRUE(call("update_model_advanced_settings",
                   {{"providerKey", "p"}, {"contextWindow", nullptr}, {"maxTokens", nullptr}})
                  .ok);
  EXPECT_EQ(config()["models"]["providers"]["p"]["models"][0], (Value{{"id", "a"}}));

  // Compared as text, so even a rewrite with the same content in another layout would be noticed.
  std::string before = testing::slurp(home.config_file());
  // A negative number, a fraction and a number written as text are all refused, and the error has
  // to name the argument at fault.
  for (const Value& bad : {Value(-1), Value(1.5), Value("100")}) {
    auto got =
        call("update_model_advanced_settings", {{"providerKey", "p"}, {"contextWindow", bad}});
    ASSERT_FALSE(got.ok) << bad;
    EXPECT_NE(got.json.find("contextWindow"), std::string::npos) << got.json;
    EXPECT_EQ(testing::slurp(home.config_file()), before);
  }
}

}  // namespace
}  // namespace tw::commands
