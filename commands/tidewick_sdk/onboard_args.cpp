/*
 * Turns onboarding choices into command-line arguments, renders such a list for display, and
 * classifies the output of a failed run. The builder starts from a fixed set of arguments and then
 * branches on the auth choice, which decides whether key and endpoint options follow. The
 * functions share no state and start no process.
 */
#include "commands/tidewick_sdk/onboard_args.h"

#include <array>

#include "base/log.h"
#include "base/mask.h"
#include "commands/tidewick_sdk/log_targets.h"
#include "commands/tidewick_sdk/phrase_match.h"

namespace tw::sdk {

namespace {

constexpr std::array<std::string_view, 4> kLocalProviders = {"vllm", "lmstudio", "sglang",
                                                             "ollama"};

// Option and value go in as two separate arguments, so a value with blanks needs no quoting.
void append_pair(std::vector<std::string>& args, std::string_view option,
                 const std::optional<std::string>& value) {
  if (!value) return;
  args.emplace_back(option);
  args.push_back(*value);
}

void append_key(std::vector<std::string>& args, std::string_view option, const std::string& key) {
  args.emplace_back(option);
  args.push_back(key);
  args.emplace_back("--secret-input-mode");
  args.emplace_back("plaintext");
}

void append_custom_endpoint(std::vector<std::string>& args, const OnboardOptions& o) {
  append_pair(args, "--custom-base-url", o.base_url);
  append_pair(args, "--custom-model-id", o.model_id);
  append_pair(args, "--custom-compatibility", o.compatibility);
}

}  // namespace

std::vector<std::string> build_onboard_args(const OnboardOptions& o) {
  std::vector<std::string> args = {"onboard",
                                   "--non-interactive",
                                   "--accept-risk",
                                   "--mode",
                                   "local",
                                   "--auth-choice",
                                   o.auth_choice,
                                   "--gateway-port",
                                   std::to_string(o.port),
                                   "--gateway-bind",
                                   "loopback",
                                   "--daemon-runtime",
                                   "node",
                                   "--skip-skills"};
  if (o.install_daemon) args.emplace_back("--install-daemon");

  // With "skip", a key, endpoint or model set in the options is left out without a log line.
  if (o.auth_choice == "skip") return args;
  // The custom choice has a fixed key option and ignores `cli_flag`. Returning here keeps the key
  // from being added a second time below.
  if (o.auth_choice == "custom-api-key") {
    if (o.api_key) append_key(args, "--custom-api-key", *o.api_key);
    append_custom_endpoint(args, o);
    return args;
  }
  if (o.api_key) {
    // Without an option name the key has no place in the list, so it is dropped with a warning and
    // the remaining arguments are still built.
    if (o.cli_flag) {
      append_key(args, *o.cli_flag, *o.api_key);
    } else {
      kOnboardLog.warn("[onboard] auth_choice='{}' 有 api_key 但无 cli_flag，跳过 key flag",
                       o.auth_choice);
    }
  }
  // These choices take the endpoint options as well, whether or not a key was added above. For
  // other choices a base URL, model id or compatibility value is not passed on.
  for (auto local : kLocalProviders) {
    if (o.auth_choice == local) {
      append_custom_endpoint(args, o);
      break;
    }
  }
  return args;
}

std::string mask_secret_in_args(const std::vector<std::string>& args,
                                const std::optional<std::string>& secret) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  // Masking runs on the joined text, so a secret that also occurs inside another argument is
  // hidden there too.
  return mask::SecretSet{secret.value_or("")}.apply(joined);
}

bool is_gateway_service_failure(std::string_view output) {
  std::string lowered = lower_for_phrase_search(output);
  // "systemd" and "systemctl" are what a failed user-service registration
  // prints on Linux, where the platform's scheduled task is a systemd unit.
  if (contains_any(lowered, {"gateway closed", "1006", "abnormal closure", "no close reason",
                             "schtasks", "service install", "systemd", "systemctl"}))
    return true;
  // Either word alone is too general, so both must occur, in any order and at any distance:
  // "Gateway: WebSocket error" matches, "gateway started" does not.
  return contains_any(lowered, {"gateway"}) && contains_any(lowered, {"websocket"});
}

}  // namespace tw::sdk
