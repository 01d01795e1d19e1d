#pragma once
// The model and provider commands of the front end's model pages, and the
// registration of this module's commands (doctor and onboarding included).
#include <cstdint>
#include <string>

#include "base/app_handle.h"
#include "base/command_table.h"
#include "base/result.h"

namespace tw::commands::gateway {

// Writes the provider straight into the configuration (replacing another
// provider's default model), then the Gateway's port, local device approval
// and access token, whose failures are only logged. Fails only when the
// provider write fails.
Result<bool> write_provider_config_direct(AppHandle& app, const std::string& provider_key,
                                          const std::string& api_key, const std::string& endpoint,
                                          const std::string& model_id, std::uint16_t port);

}  // namespace tw::commands::gateway

namespace tw::commands::gateway {

// `write_provider_config_direct`, `is_ai_auth_configured`,
// `get_configured_model`, `get_model_catalog`, `update_default_model`,
// `get_model_advanced_settings`, `update_model_advanced_settings`, and the
// doctor and onboarding commands.
void register_model_commands(cmd::CommandTable& table);

}  // namespace tw::commands::gateway
