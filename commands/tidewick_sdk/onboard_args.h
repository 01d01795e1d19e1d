#pragma once
// The platform's non-interactive onboarding: the argument list for the
// user's choices, its display form with the API key hidden, and whether a
// failed run failed only at its last step (the Gateway or its service).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::sdk {

// A present optional value is passed on even when empty; only an absent one
// is left out. The provider's key option comes from the caller: the program
// keeps no table of providers.
struct OnboardOptions {
  std::string auth_choice;
  std::optional<std::string> api_key;
  std::optional<std::string> base_url;
  std::optional<std::string> model_id;
  std::optional<std::string> compatibility;
  std::optional<std::string> cli_flag;  // the option that carries `api_key`
  std::uint16_t port = 0;
  bool install_daemon = false;
};

// The arguments after the platform's entry script. The API key is one
// argument of its own, in plain text, after `cli_flag` (or
// "--custom-api-key"), followed by "--secret-input-mode" "plaintext": that is
// how the platform's onboarding takes it.
std::vector<std::string> build_onboard_args(const OnboardOptions& options);

// The arguments joined by blanks, every occurrence of a non-empty `secret`
// shown as "***", credentials inside URLs (a base URL) masked too. For
// display only.
std::string mask_secret_in_args(const std::vector<std::string>& args,
                                const std::optional<std::string>& secret);

// Whether the output of a failed onboarding names a broken Gateway
// connection or a failed service registration (the run's last step).
bool is_gateway_service_failure(std::string_view output);

}  // namespace tw::sdk
