#pragma once
// What the model pages read and change in the platform's configuration
// document: a provider's model list, the context window and output limit of
// its (first) model, and the default model. A document that cannot be read
// (a missing one included) fails every operation with the reader's error.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tw::sdk {

// `models.providers.<provider>.models` as stored, whatever its type; an
// empty list when the path does not resolve.
Result<json::Value> read_provider_models(std::string_view provider_key);

// {"contextWindow", "maxTokens"} of the provider's first model entry, each a
// non-negative integer or null.
Result<json::Value> read_model_advanced_settings(std::string_view provider_key);

// Sets (or, when absent, removes) the two values on the provider's first
// model entry, creating the entry when there is none. Error for a provider
// without an entry: "Provider '<id>' 未找到配置".
Status write_model_advanced_settings(std::string_view provider_key,
                                     std::optional<std::uint64_t> context_window,
                                     std::optional<std::uint64_t> max_tokens);

// `agents.defaults.model.primary` = "<provider>/<model>", unchecked.
Status set_default_model(std::string_view provider_key, std::string_view model_id);

}  // namespace tw::sdk
