#pragma once
// The bridge's tiered billing expressions: the price tiers a model's cost
// steps through as the prompt grows, read out of the expression text.
#include <optional>
#include <string_view>

#include "base/json.h"

namespace tw::commands::token {

struct TieredPrices {
  // ModelPriceTier objects {input_ratio, label, output_ratio, tier_name};
  // a ratio too large for a double is written as null.
  json::Value tiers;
  double min_ratio;  // smallest and largest prompt factor over the tiers
  double max_ratio;
};

// Reads every term tier("name", p * <prompt factor> + c * <completion factor>)
// and every condition len <= <tokens>, left to right. Tier i is labelled by
// threshold i ("≤32K"), past the thresholds by the last one (">32K"), and
// "全部" when there is none. Nothing without a readable tier. The matching
// engine is linear enough and bounded, so a hostile expression only costs a
// bounded amount of work.
std::optional<TieredPrices> parse_tiered_billing_expr(std::string_view expr);

}  // namespace tw::commands::token
