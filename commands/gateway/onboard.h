#pragma once
// `run_onboard`: the platform's non-interactive onboarding for the user's
// chosen AI provider, with the configuration cleaned before and the
// Gateway's settings made sure after, whatever the outcome.
#include <cstdint>
#include <optional>
#include <string>

#include "base/app_handle.h"
#include "base/command_table.h"
#include "base/result.h"

namespace tw::commands::gateway {

inline constexpr std::string_view kDeployErrorEvent = "deploy:error";

// The command's arguments (camelCase in JSON).
struct OnboardRequest {
  std::string auth_choice;
  std::optional<std::string> api_key;
  std::optional<std::string> base_url;
  std::optional<std::string> model_id;
  std::optional<std::string> compatibility;
  std::uint16_t port = 0;
  bool install_daemon = false;
  std::optional<std::string> tidewick_bin;
  std::optional<std::string> cli_flag;
};

// True when the onboarding succeeded, or failed only at its Gateway or
// service step (the configuration is saved then). Otherwise a "deploy:error"
// {step 4, message} and the same text as the error.
Result<bool> run_onboard(AppHandle& app, const OnboardRequest& request);

// Adds `run_onboard`.
void add_onboard_command(cmd::CommandTable& table);

}  // namespace tw::commands::gateway
