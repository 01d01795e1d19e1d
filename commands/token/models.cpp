/*
 * Fetches the gateway's model list with the stored key, then the bridge's price list, and joins
 * the two by model id. The price list becomes a map from model name to entry, which is then
 * written into the matching models in place. A missing key or a failed model request ends the
 * call, while a failed price request only leaves the models without prices.
 */
#include "commands/token/models.h"

#include "commands/token/bridge.h"
#include "commands/token/endpoints.h"
#include "commands/token/storage.h"

namespace tw::commands::token {

namespace {

PricingEntry pricing_entry(const json::Value& item) {
  PricingEntry entry;
  // A missing or non-numeric ratio keeps the default of 1.0.
  if (auto ratio = item.find("model_ratio"); ratio != item.end() && ratio->is_number())
    entry.model_ratio = ratio->get<double>();
  entry.billing_mode = string_member(item, "billing_mode").value_or("");
  auto expr = string_member(item, "billing_expr");
  // The expression is parsed only in this mode; in any other mode it is ignored and the entry has
  // no tiers.
  if (entry.billing_mode == "tiered_expr" && expr && !expr->empty())
    entry.tiered = parse_tiered_billing_expr(*expr);
  return entry;
}

// The price list, or nothing when it cannot be had.
std::optional<PriceMap> fetch_prices(const TokenHttpClient& client) {
  auto reply = client.send(client.request("GET", bridge_base_url() + "/api/pricing"));
  if (!reply || !reply->success()) return std::nullopt;
  auto value = parse_reply(reply->body);
  if (!value) return std::nullopt;
  return price_map(*value);
}

}  // namespace

PriceMap price_map(const json::Value& pricing) {
  PriceMap prices;
  if (!pricing.is_object()) return prices;
  auto data = pricing.find("data");
  if (data == pricing.end() || !data->is_array()) return prices;
  for (const auto& item : *data) {
    auto name = string_member(item, "model_name");
    if (name) prices[*name] = pricing_entry(item);
  }
  return prices;
}

void merge_prices(json::Value& models, const PriceMap& prices) {
  if (prices.empty() || !models.is_object()) return;
  auto data = models.find("data");
  if (data == models.end() || !data->is_array()) return;
  for (auto& item : *data) {
    auto id = string_member(item, "id");
    // A missing or non-string id is mapped to end(), so the one test below skips both it and a
    // model without a price.
    auto price = id ? prices.find(*id) : prices.end();
    if (price == prices.end()) continue;
    const PricingEntry& entry = price->second;
    // Written for tiered models too: an item with tiers but no ratio of its own gets 1.0 here
    // beside its min_ratio and max_ratio.
    item["model_ratio"] = entry.model_ratio;
    if (!entry.billing_mode.empty()) item["billing_mode"] = entry.billing_mode;
    if (entry.tiered) {
      item["min_ratio"] = entry.tiered->min_ratio;
      item["max_ratio"] = entry.tiered->max_ratio;
      item["tiers"] = entry.tiered->tiers;
    }
  }
}

Result<json::Value> token_get_models(TokenSession& session) {
  auto key = stored_newapi_token();
  if (!key) return err(key.error());
  const TokenHttpClient client = token_http_client();
  auto models = json_reply(client.send(gateway_get(client, "/v1/models", *key, session)),
                           {"请求失败", "获取模型列表失败", "解析响应失败"});
  if (!models) return models;
  if (auto prices = fetch_prices(client)) merge_prices(*models, *prices);
  return models;
}

}  // namespace tw::commands::token
