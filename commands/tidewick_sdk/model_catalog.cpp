/*
 * Looks up and changes model settings inside the platform's JSON configuration. Each reader loads
 * the document anew, follows the path to the provider's model list through provider_models, and
 * returns a value of its own, since the loaded document ends with the call. The two writers pass a
 * lambda to edit_existing_platform_config, which hands it the document to change in place; the
 * lambda answers true or an error. No state is kept between calls.
 */
#include "commands/tidewick_sdk/model_catalog.h"

#include <fmt/format.h>

#include <string>

#include "base/log.h"
#include "commands/tidewick_sdk/config.h"
#include "commands/tidewick_sdk/log_targets.h"

namespace tw::sdk {

namespace {

// The answer points into `doc`, so it is valid only while the caller keeps that document alive and
// unchanged.
const json::Value* provider_models(const json::Value& doc, std::string_view provider_key) {
  return member(member(member(member(&doc, "models"), "providers"), provider_key), "models");
}

// Gives JSON null for whatever is not an integer of zero or more: -1, 4096.0 and "4096" all become
// null, while 4096 is returned as stored. The second test covers non-negative values held in the
// signed representation.
json::Value non_negative_integer(const json::Value* model, std::string_view key) {
  const json::Value* v = member(model, key);
  if (v != nullptr && v->is_number_unsigned()) return *v;
  if (v != nullptr && v->is_number_integer() && v->get<std::int64_t>() >= 0) return *v;
  return nullptr;
}

std::string option_text(const std::optional<std::uint64_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// Sets or removes `key` on the first model entry.
Status apply_limit(json::Value& model, std::string_view key, std::optional<std::uint64_t> value,
                   std::string_view provider_key) {
  // Removing a limit from an entry that is not an object counts as done, because there is no key
  // to take away; only setting one can fail.
  if (!value) {
    if (model.is_object()) model.erase(std::string(key));
    return {};
  }
  if (!model.is_null() && !model.is_object())
    return err(fmt::format("Provider '{}' 的第一个模型条目不是对象", provider_key));
  // Indexing a null entry by key turns it into an object, which is why the check above lets null
  // through.
  model[std::string(key)] = *value;
  return {};
}

}  // namespace

Result<json::Value> read_provider_models(std::string_view provider_key) {
  auto doc = read_platform_config();
  if (!doc) return err(doc.error());
  const json::Value* models = provider_models(*doc, provider_key);
  return models != nullptr ? *models : json::Value::array();
}

Result<json::Value> read_model_advanced_settings(std::string_view provider_key) {
  auto doc = read_platform_config();
  if (!doc) return err(doc.error());
  const json::Value* models = provider_models(*doc, provider_key);
  const json::Value* first =
      models != nullptr && models->is_array() && !models->empty() ? &models->front() : nullptr;
  return json::Value{{"contextWindow", non_negative_integer(first, "contextWindow")},
                     {"maxTokens", non_negative_integer(first, "maxTokens")}};
}

Status write_model_advanced_settings(std::string_view provider_key,
                                     std::optional<std::uint64_t> context_window,
                                     std::optional<std::uint64_t> max_tokens) {
  return edit_existing_platform_config([&](json::Value& doc) -> Result<bool> {
    json::Value* entry = member(member(member(&doc, "models"), "providers"), provider_key);
    if (entry == nullptr) return err(fmt::format("Provider '{}' 未找到配置", provider_key));
    if (!entry->is_null() && !entry->is_object())
      return err(fmt::format("Provider '{}' 的配置不是对象", provider_key));
    // A provider stored as null is treated as an empty object, so the limits can still be saved
    // under it.
    if (entry->is_null()) *entry = json::Value::object();
    json::Value& models = (*entry)["models"];
    // After these two lines the list holds at least one entry, which front() requires. A missing
    // or non-array list becomes a list with one empty object.
    if (!models.is_array()) models = json::Value::array({json::Value::object()});
    if (models.empty()) models.push_back(json::Value::object());
    json::Value& first = models.front();
    if (auto s = apply_limit(first, "contextWindow", context_window, provider_key); !s)
      return err(s.error());
    if (auto s = apply_limit(first, "maxTokens", max_tokens, provider_key); !s)
      return err(s.error());
    kConfigLog.info("[config] 更新模型高级设置: provider={}, contextWindow={}, maxTokens={}",
                    provider_key, option_text(context_window), option_text(max_tokens));
    return true;
  });
}

Status set_default_model(std::string_view provider_key, std::string_view model_id) {
  return edit_existing_platform_config([&](json::Value& doc) -> Result<bool> {
    std::string reference = fmt::format("{}/{}", provider_key, model_id);
    const json::Value* old = find_key_path(doc, {"agents", "defaults", "model", "primary"});
    // The old reference is copied out for the log line before set_key_path changes the value that
    // `old` points to.
    std::string previous = old != nullptr && old->is_string() ? old->get<std::string>() : "";
    if (auto s = set_key_path(doc, {"agents", "defaults", "model", "primary"}, reference); !s)
      return err(s.error());
    kConfigLog.info("[config] 更新默认模型: {} → {}", previous, reference);
    return true;
  });
}

}  // namespace tw::sdk
