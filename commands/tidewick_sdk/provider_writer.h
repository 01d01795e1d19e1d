#pragma once
// Writes an AI model provider straight into the platform's configuration
// document, without the platform's command-line tool. Two providers are
// known: the maker's AI gateway and a Microsoft Foundry deployment.
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tw::sdk {

inline constexpr std::string_view kBuiltinProvider = "builtin-platform";
inline constexpr std::string_view kFoundryProvider = "microsoft-foundry";

// One element of a provider's `models` list, with the platform's defaults
// (OpenAI-compatible completions, text input, free, 128000-token context,
// 16384-token output).
json::Value provider_model_entry(std::string_view model_id);

// The Foundry endpoint the user entered, reduced to scheme, host and the path
// before "/openai": blanks, query, fragment and trailing "/" removed.
std::string normalize_foundry_endpoint(std::string_view endpoint);

// Replaces the provider's entry under `models.providers`, adjusts
// `plugins.allow` when it exists and points `agents.defaults.model.primary`
// at the new model (for the built-in provider only with a model id, and over
// another provider's model only with `force_primary`), then makes sure
// `gateway.mode` is set. A missing document starts empty; one that cannot be
// read or parsed is left alone and its error returned. Other provider ids:
// "Provider '<id>' 不支持直接配置写入". Nothing logged carries the key.
Status write_provider_config(std::string_view provider_key, std::string_view api_key,
                             std::string_view endpoint, std::string_view model_id,
                             bool force_primary);

// Takes a provider out of the document: its entry under `models.providers`,
// a default model `agents.defaults.model.primary` that begins with
// "<provider>/", and every string equal to the provider in `plugins.allow`
// (the list stays, maybe empty). Each removal is logged; a missing path or a
// value of another type skips that removal. Answers whether anything changed.
bool remove_provider_config(json::Value& doc, std::string_view provider_key);

}  // namespace tw::sdk
