#pragma once
// One call that turns a signed-in account into a working built-in AI
// provider of the platform: the bridge's key (or the member's current pack
// key), proved against the AI gateway's model list, stored, and written as
// `builtin-platform` with its models and default model.
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/token/current_token.h"
#include "commands/token/session.h"
#include "commands/token/user_token.h"

namespace tw::commands::token {

// The model ids of a gateway model list ({"data":[{"id":…},…]}): string ids
// in order, duplicates kept; anything else gives none.
std::vector<std::string> gateway_model_ids(const json::Value& model_list);

// The default model: the platform's current built-in model when the list
// holds it (unless it is "gpt-4o" beside other models), else the list's
// first id, else "gpt-4o".
std::string choose_default_model(const std::optional<std::string>& current_builtin_model,
                                 const std::vector<std::string>& models);

// One provider model entry per id, in order (fixed values; only the id
// comes from the gateway).
json::Value builtin_platform_model_entries(const std::vector<std::string>& models);

// The whole set-up. The reply is {default_model, model_count, models,
// success: true}; errors are service-error texts, the plain text
// "login_required", or the text of the store or the provider writer.
Result<json::Value> run_platform_auto_configure(TokenSession& session, CurrentTokenCache& cache,
                                                const UserTokenRequest& request);

}  // namespace tw::commands::token
