/*
 * Checks the command line built for a non-interactive onboarding run, the masked form of it for
 * display, and the test that tells a gateway service failure from other error output. Expected
 * lists are put together from a fixed head, with the choice and port filled in, followed by the
 * daemon flag and then the provider's arguments. Comparisons cover the whole list, so order and
 * surplus arguments count as much as content. The functions under test work on plain values, and
 * only the warning case needs the log captured.
 */
#include "commands/tidewick_sdk/onboard_args.h"

#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

using V = std::vector<std::string>;

// Elements 6 and 8, counted from zero, are the values that head() replaces. Adding or removing an
// argument before them means changing those indexes too.
const V kHead = {"onboard", "--non-interactive", "--accept-risk", "--mode",
                 "local",   "--auth-choice",     "CHOICE",        "--gateway-port",
                 "18789",   "--gateway-bind",    "loopback",      "--daemon-runtime",
                 "node",    "--skip-skills"};

// Works on a copy of kHead, so one case's choice and port cannot show up in another's.
V head(const std::string& choice, const std::string& port = "18789") {
  V h = kHead;
  h[6] = choice;
  h[8] = port;
  return h;
}

// The first list is taken by value and extended, which lets calls be nested without touching the
// originals.
V concat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The choice decides which options count. "skip" drops them all but the port; "custom-api-key"
// uses its own key flag and ignores cli_flag; "ollama" and "vllm" pass the address on; other
// choices take just the key under cli_flag. The match is case-sensitive, so "Ollama" and "Skip"
// are handled as ordinary providers.
TEST(OnboardArgs, ArgumentTable) {
  struct Case {
    std::string name;
    OnboardOptions options;
    V expected;
  };
  // The key flag is followed by the secret input mode, so a key adds four arguments or none.
  const V key_quartet = {"--custom-api-key", "sk-1", "--secret-input-mode", "plaintext"};
  // Members not named in a case keep their defaults, which differs from an empty string: base_url
  // = "" still yields "--custom-base-url" with an empty argument, while an unset model_id yields
  // nothing.
  std::vector<Case> cases = {
      {"skip alone", {.auth_choice = "skip", .port = 18789}, head("skip")},
      {"skip ignores key, address and model",
       {.auth_choice = "skip",
        .api_key = "sk-1",
        .base_url = "http://x",
        .model_id = "m",
        .cli_flag = "--k",
        .port = 1},
       head("skip", "1")},
      {"daemon comes before provider arguments",
       {.auth_choice = "openai-api-key",
        .api_key = "sk-1",
        .cli_flag = "--openai-api-key",
        .port = 65535,
        .install_daemon = true},
       concat(head("openai-api-key", "65535"), {"--install-daemon", "--openai-api-key", "sk-1",
                                                "--secret-input-mode", "plaintext"})},
      {"custom without compatibility",
       {.auth_choice = "custom-api-key",
        .api_key = "sk-1",
        .base_url = "http://h/v1",
        .model_id = "m1",
        .cli_flag = "--ignored",
        .port = 18789},
       concat(head("custom-api-key"), concat(key_quartet, {"--custom-base-url", "http://h/v1",
                                                           "--custom-model-id", "m1"}))},
      {"custom with empty present values",
       {.auth_choice = "custom-api-key",
        .base_url = "",
        .compatibility = "anthropic",
        .port = 18789},
       concat(head("custom-api-key"),
              {"--custom-base-url", "", "--custom-compatibility", "anthropic"})},
      {"ollama with address, no key",
       {.auth_choice = "ollama", .base_url = "http://127.0.0.1:11434", .port = 18789},
       concat(head("ollama"), {"--custom-base-url", "http://127.0.0.1:11434"})},
      {"local provider: key quartet first",
       {.auth_choice = "vllm",
        .api_key = "sk-1",
        .base_url = "http://v",
        .model_id = "q",
        .compatibility = "openai",
        .cli_flag = "--vllm-api-key",
        .port = 18789},
       concat(head("vllm"),
              {"--vllm-api-key", "sk-1", "--secret-input-mode", "plaintext", "--custom-base-url",
               "http://v", "--custom-model-id", "q", "--custom-compatibility", "openai"})},
      {"provider choice ignores address and model",
       {.auth_choice = "anthropic-api-key",
        .api_key = "sk-1",
        .base_url = "http://x",
        .model_id = "m",
        .cli_flag = "--anthropic-api-key",
        .port = 18789},
       concat(head("anthropic-api-key"),
              {"--anthropic-api-key", "sk-1", "--secret-input-mode", "plaintext"})},
      {"special choices are case-sensitive",
       {.auth_choice = "Ollama", .api_key = "sk-1", .base_url = "http://x", .port = 18789},
       head("Ollama")},
      {"Skip is a provider choice",
       {.auth_choice = "Skip", .api_key = "sk-1", .cli_flag = "--k", .port = 18789},
       concat(head("Skip"), {"--k", "sk-1", "--secret-input-mode", "plaintext"})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(build_onboard_args(c.options), c.expected) << c.name;
}

// Without a cli_flag there is no argument to carry the key, so the list is just the head, and the
// user finds out through the log.
TEST(OnboardArgs, KeyWithoutOptionIsLeftOutWithAWarningThatHidesIt) {
  testing::LogCapture logs;
  ASSERT_TRUE(logs.ok());
  auto args = build_onboard_args(
      {.auth_choice = "moonshot-api-key", .api_key = "sk-secret-777", .port = 18789});
  EXPECT_EQ(args, head("moonshot-api-key"));
  std::string log = logs.text();
  EXPECT_NE(log.find("[WARN][tidewick_app_lib::commands::tidewick_sdk::onboard] [onboard] "
                     "auth_choice='moonshot-api-key' 有 api_key 但无 cli_flag，跳过 key flag"),
            std::string::npos)
      << log;
  // The warning names the choice but must not contain the key itself.
  EXPECT_EQ(log.find("sk-secret-777"), std::string::npos);
}

// The secret is replaced inside arguments too, left to right without overlap: "aaaa" with secret
// "aa" has two matches and gives six stars, "aaa" has one and gives "***a". An empty or absent
// secret masks nothing.
TEST(OnboardArgs, MaskedDisplay) {
  V args = {"onboard", "--k", "abc", "--x", "xabcx", "a b"};
  EXPECT_EQ(mask_secret_in_args(args, std::string("abc")), "onboard --k *** --x x***x a b");
  EXPECT_EQ(mask_secret_in_args(args, std::string()), "onboard --k abc --x xabcx a b");
  EXPECT_EQ(mask_secret_in_args(args, std::nullopt), "onboard --k abc --x xabcx a b");
  EXPECT_EQ(mask_secret_in_args({"aaaa"}, std::string("aa")), "******");
  EXPECT_EQ(mask_secret_in_args({"aaa"}, std::string("aa")), "***a");
  EXPECT_EQ(mask_secret_in_args({}, std::string("aa")), "");
  // Login data and query values in a URL are masked even though they differ from the secret; the
  // path segment is masked because it equals the secret "v1".
  EXPECT_EQ(mask_secret_in_args({"--custom-base-url", "https://u:p@llm.example/v1?api_key=x"},
                                std::string("v1")),
            "--custom-base-url https://***@llm.example/***?api_key=***");
}

// Matching ignores case and looks at the whole text. "websocket" and "gateway" count together in
// either order and on different lines, but "gateway" alone does not, as the invalid port case
// shows.
TEST(OnboardArgs, GatewayServiceFailurePhrases) {
  struct Case {
    std::string text;
    bool expected;
  };
  // The KELVIN SIGN case is split into two literals because a hex escape takes every hex digit
  // after it, and the E of "ET" is one.
  for (const Case& c : {
           Case{"Error: gateway closed (1006): no close reason", true},
           Case{"connect failed\nWebSocket error\n...\nthe GATEWAY is down", true},
           Case{"websocket first, then Gateway", true},
           Case{"ERROR: SCHTASKS /Create failed", true},
           Case{"Service Install failed", true},
           Case{"Abnormal Closure", true},
           Case{"code 1006", true},
           Case{"Failed to enable unit: systemctl --user not available", true},
           Case{"Failed to connect to bus: No medium found (systemd)", true},
           Case{"WEBSOC\xE2\x84\xAA"
                "ET to gateway lost",
                true},  // KELVIN SIGN lower-cases to k
           Case{"gateway port 18789 invalid", false},
           Case{"invalid api key", false},
           Case{"", false},
       })
    EXPECT_EQ(is_gateway_service_failure(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tw::sdk
