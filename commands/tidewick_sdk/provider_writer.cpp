/*
 * Writes and removes model provider entries in the configuration document. write_provider_config
 * picks the builder for the given provider key and runs it inside edit_platform_config; each
 * builder assembles a provider entry, stores it, adjusts an existing plugins.allow list and may
 * point the default model at the provider. The gateway mode is ensured afterwards, as a separate
 * step. remove_provider_config undoes these places in a document that the caller holds, and leaves
 * saving to that caller.
 */
#include "commands/tidewick_sdk/provider_writer.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "commands/tidewick_sdk/config.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/log_targets.h"
#include "config/edition.h"

namespace tw::sdk {

namespace {

// Maps A to Z only and does not depend on the locale, unlike std::tolower.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes off every trailing slash, so that a suffix such as "/openai/v1" can be appended without
// doubling one; "/" alone becomes empty.
std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/')
    s.remove_suffix(1);
  return s;
}

// A missing reference and one that is not a string both come back as an empty string, which
// write_builtin reads as no default chosen.
std::string current_primary(const json::Value& doc) {
  const json::Value* p = find_key_path(doc, {"agents", "defaults", "model", "primary"});
  return p != nullptr && p->is_string() ? p->get<std::string>() : std::string();
}

// Null means there is no usable list. Callers then leave it alone and do not create one. The
// pointer refers into `doc`, so it is fetched again after each structural change.
json::Value* allow_list(json::Value& doc) {
  auto plugins = doc.find("plugins");
  if (plugins == doc.end() || !plugins->is_object()) return nullptr;
  auto allow = plugins->find("allow");
  if (allow == plugins->end() || !allow->is_array()) return nullptr;
  return &*allow;
}

Result<bool> write_builtin(json::Value& doc, std::string_view api_key, std::string_view endpoint,
                           std::string_view model_id, bool force_primary) {
  // Only the default address gets "/v1" added. A given endpoint must already carry its version
  // path, since just its trailing slashes are removed.
  std::string base_url = endpoint.empty() ? std::string(edition::kAiGatewayBase) + "/v1"
                                          : std::string(strip_trailing_slashes(endpoint));
  json::Value models = json::Value::array();
  if (!model_id.empty()) {
    models.push_back(provider_model_entry(model_id));
  } else if (const json::Value* old = member(
                 member(member(member(&doc, "models"), "providers"), kBuiltinProvider), "models")) {
    // The copy has to be taken before set_key_path stores the new entry, which is built from
    // scratch with this list in it.
    models = *old;  // a key or address refresh keeps the model list as it is
  }
  json::Value entry = {{"baseUrl", base_url},
                       {"api", "openai-completions"},
                       {"authHeader", true},
                       {"apiKey", std::string(api_key)},
                       {"models", std::move(models)}};
  if (auto s = set_key_path(doc, {"models", "providers", kBuiltinProvider}, std::move(entry)); !s)
    return err(s.error());

  // The built-in provider's name is taken out of the list, every occurrence of it, whereas
  // write_foundry adds its own.
  if (json::Value* allow = allow_list(doc)) {
    allow->erase(
        std::remove(allow->begin(), allow->end(), json::Value(std::string(kBuiltinProvider))),
        allow->end());
  }

  // Without a model id there is nothing to refer to, so a pure key or address refresh leaves the
  // default model untouched.
  if (!model_id.empty()) {
    std::string primary = current_primary(doc);
    std::string own_prefix = std::string(kBuiltinProvider) + "/";
    // A default of another provider, say "other/m1", stays unless `force_primary` is set. An empty
    // default, or one that already starts with this provider's prefix, is replaced by the new
    // model.
    if (!force_primary && !primary.empty() && !primary.starts_with(own_prefix)) {
      kConfigLog.info("[config] 保留已有第三方 provider 配置, 不覆盖 primary: {}", primary);
    } else if (auto s = set_key_path(doc, {"agents", "defaults", "model", "primary"},
                                     own_prefix + std::string(model_id));
               !s) {
      return err(s.error());
    }
  }
  kConfigLog.info("[config] 直接写入 builtin-platform 配置: baseUrl={}, model={}", base_url,
                  model_id);
  return true;
}

Result<bool> write_foundry(json::Value& doc, std::string_view api_key, std::string_view endpoint,
                           std::string_view model_id) {
  std::string normalized = normalize_foundry_endpoint(endpoint);
  json::Value models = json::Value::array();
  models.push_back(provider_model_entry(model_id));
  // The suffix is added to an endpoint already cut before "/openai", so an address pasted with
  // that path does not get it twice.
  json::Value entry = {{"baseUrl", normalized + "/openai/v1"},
                       {"api", "openai-completions"},
                       {"authHeader", false},
                       {"apiKey", std::string(api_key)},
                       {"headers", {{"api-key", std::string(api_key)}}},
                       {"models", std::move(models)}};
  if (auto s = set_key_path(doc, {"models", "providers", kFoundryProvider}, std::move(entry)); !s)
    return err(s.error());

  if (json::Value* allow = allow_list(doc)) {
    json::Value name = std::string(kFoundryProvider);
    // Checked first, so that writing the same provider again does not add a duplicate name.
    if (std::find(allow->begin(), allow->end(), name) == allow->end()) allow->push_back(name);
  }

  // Unlike write_builtin, this replaces the default model whichever provider it named before.
  if (auto s = set_key_path(doc, {"agents", "defaults", "model", "primary"},
                            std::string(kFoundryProvider) + "/" + std::string(model_id));
      !s)
    return err(s.error());
  kConfigLog.info("[config] 直接写入 microsoft-foundry 配置: endpoint={}, model={}", normalized,
                  model_id);
  return true;
}

}  // namespace

// The id doubles as the display name. The two limits are starting values that apply to every model
// written here; write_model_advanced_settings changes them under the same key names.
json::Value provider_model_entry(std::string_view model_id) {
  return {{"id", std::string(model_id)},
          {"name", std::string(model_id)},
          {"api", "openai-completions"},
          {"reasoning", false},
          {"input", json::Value::array({"text"})},
          {"cost", {{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}}},
          {"contextWindow", 128000},
          {"maxTokens", 16384}};
}

std::string normalize_foundry_endpoint(std::string_view endpoint) {
  std::string_view s = text::trim(endpoint);
  if (s.empty()) return {};
  // find answers npos when the character is absent, and substr then keeps the whole text. Query
  // and fragment go before the slashes, because a slash in front of "?" becomes the trailing one
  // only after the cut.
  s = s.substr(0, s.find('?'));
  s = s.substr(0, s.find('#'));
  s = strip_trailing_slashes(s);
  // "/openai" is a path segment of the Azure endpoint forms; it is looked for
  // in the path only, so that a host name such as "openai-prod.example.com"
  // is never cut.
  std::size_t authority = 0;
  // Skips past the "//" that precedes the host, so the next slash found is the one that starts the
  // path.
  if (auto scheme = s.find("://"); scheme != std::string_view::npos) {
    authority = scheme + 3;
  } else if (s.starts_with("//")) {
    authority = 2;
  }
  std::size_t path = s.find('/', authority);
  if (path == std::string_view::npos) return std::string(s);
  constexpr std::string_view kSegment = "/openai";
  // Cuts at the first match, ignoring case: the path /base/OpenAI/v1 is reduced to /base. The loop
  // bound keeps s[at + i] within the text.
  for (std::size_t at = path; at + kSegment.size() <= s.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < kSegment.size() && same; ++i)
      same = ascii_lower(s[at + i]) == kSegment[i];
    if (same) return std::string(s.substr(0, at));
  }
  return std::string(s);
}

Status write_provider_config(std::string_view provider_key, std::string_view api_key,
                             std::string_view endpoint, std::string_view model_id,
                             bool force_primary) {
  auto written = edit_platform_config([&](json::Value& doc) -> Result<bool> {
    if (provider_key == kBuiltinProvider)
      return write_builtin(doc, api_key, endpoint, model_id, force_primary);
    if (provider_key == kFoundryProvider) return write_foundry(doc, api_key, endpoint, model_id);
    // Only the two provider keys above have a builder; for another key the document is left
    // unchanged.
    return err("Provider '" + std::string(provider_key) + "' 不支持直接配置写入");
  });
  if (!written) return written;
  // Runs only once the provider edit has succeeded. An error from here therefore does not mean
  // that the provider entry was not written.
  return ensure_gateway_mode("local");
}

// Each of the three places is handled on its own, so leftovers go even when the provider entry is
// already missing. The answer is true if at least one of them changed.
bool remove_provider_config(json::Value& doc, std::string_view provider_key) {
  const std::string key(provider_key);
  bool changed = false;
  if (json::Value* providers = member(member(&doc, "models"), "providers");
      providers != nullptr && providers->is_object() && providers->erase(key) > 0) {
    kConfigLog.info("[config] 已移除 provider 配置: {}", key);
    changed = true;
  }
  if (json::Value* model = member(member(member(&doc, "agents"), "defaults"), "model");
      model != nullptr && model->is_object()) {
    const json::Value* primary = member(model, "primary");
    // The slash is part of the comparison: removing "foo" clears the default "foo/m1" but keeps
    // "foo-bar/m1".
    if (primary != nullptr && primary->is_string() &&
        primary->get<std::string>().starts_with(key + "/")) {
      model->erase("primary");
      kConfigLog.info("[config] 已清除默认模型引用: {}", key);
      changed = true;
    }
  }
  if (json::Value* allow = allow_list(doc)) {
    // std::remove only moves the kept names to the front and returns their new end. If that equals
    // end(), the key was not listed and nothing is reported as changed.
    auto kept = std::remove(allow->begin(), allow->end(), json::Value(key));
    if (kept != allow->end()) {
      allow->erase(kept, allow->end());
      kConfigLog.info("[config] 已从 plugins.allow 移除: {}", key);
      changed = true;
    }
  }
  return changed;
}

}  // namespace tw::sdk
