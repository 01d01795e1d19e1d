#pragma once
// The AI gateway's models with the bridge's prices: a flat ratio per model,
// or a range of ratios with the tiers of a prompt-length-dependent price.
#include <optional>
#include <string>
#include <unordered_map>

#include "base/json.h"
#include "base/result.h"
#include "commands/token/billing_expr.h"
#include "commands/token/session.h"

namespace tw::commands::token {

struct PricingEntry {
  double model_ratio = 1.0;
  std::string billing_mode;            // may be empty
  std::optional<TieredPrices> tiered;  // read from a "tiered_expr" expression
};
using PriceMap = std::unordered_map<std::string, PricingEntry>;

// The bridge's price list ({"data":[{model_name, model_ratio, billing_mode,
// billing_expr},…]}) by model name; elements without a string name are
// skipped and a later element for the same name wins.
PriceMap price_map(const json::Value& pricing);

// Adds model_ratio, billing_mode (when not empty) and, for tiered prices,
// min_ratio, max_ratio and tiers to every object of `models`' data array
// whose string id has a price. Everything else stays as it is.
void merge_prices(json::Value& models, const PriceMap& prices);

// The gateway's model list for the stored key, with prices merged in when
// the bridge's price list can be had (best effort, silently). Errors: the
// TOKEN_NOT_FOUND service error, or plain texts.
Result<json::Value> token_get_models(TokenSession& session);

}  // namespace tw::commands::token
