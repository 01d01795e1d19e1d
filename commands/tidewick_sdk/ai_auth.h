#pragma once
// Whether the deployed platform has an AI model provider with credentials,
// and which model is its default. The platform's own command line is asked
// first ("models list/status --json"); when it fails or says no, the
// platform's files are read: `tidewick.json` and the main agent's
// `auth-profiles.json` and `models.json`. Nothing is written. Both public
// operations may wait for a command-line run without a time limit.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tw::sdk {

// Provider id -> key, from the main agent's `auth-profiles.json` (empty on
// any problem). Only whether a provider is in it matters.
using AuthKeyMap = std::map<std::string, std::string, std::less<>>;

// True when the command line lists an available model, else whether any
// provider in the files has credentials. Error: "Failed to get HOME
// directory" when the files are needed and there is no home folder.
Result<bool> check_ai_auth_configured();

// {baseUrl, hasAuth, modelId, providerKey} of the default model's provider,
// or JSON null when no provider with credentials is found. Skips the command
// line when the default model belongs to the built-in provider.
Result<json::Value> resolve_configured_model();

// As `resolve_configured_model`, from the platform's files alone.
Result<json::Value> configured_model_from_files();

AuthKeyMap read_auth_profiles();

// An entry counts unless its `auth` is "token": with a non-blank `apiKey`,
// or when the key map holds its provider id.
bool provider_has_auth(const json::Value& entry, std::string_view provider_id,
                       const AuthKeyMap& keys);

// The preferred provider when it has credentials, else the first one (in key
// order) that has; nullopt when none has.
std::optional<json::Value> collect_provider_models(
    const json::Value& providers, const std::optional<std::string>& preferred_provider,
    const AuthKeyMap& keys, const std::optional<std::string>& preferred_model);

// The provider id of `agents.defaults.model.primary` (the text before the
// first "/"), nullopt when that is not text.
std::optional<std::string> read_primary_model(const json::Value& doc);

// `models.providers.<id>.baseUrl` of the document on disk, when it is text.
std::optional<std::string> read_provider_base_url(std::string_view provider_id);

}  // namespace tw::sdk
