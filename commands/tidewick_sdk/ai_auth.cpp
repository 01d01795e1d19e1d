/*
 * Finds out whether a model provider has credentials and which model is the default, by combining
 * a command-line query with JSON files. The helpers cli_json and read_json_file reduce their
 * failures to nullopt, so that callers simply move on to the next source. check_ai_auth_configured
 * stops at the first source that says yes. resolve_configured_model reads the configuration once
 * and hands it to model_from_status or configured_model_from; the latter lets
 * collect_provider_models choose among the configuration's providers and then among the main
 * agent's.
 */
#include "commands/tidewick_sdk/ai_auth.h"

#include <filesystem>

#include "base/json_strict.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/tidewick_sdk/config.h"
#include "commands/tidewick_sdk/log_targets.h"
#include "commands/tidewick_sdk/provider_writer.h"
#include "commands/tidewick_sdk/runner.h"
#include "platform/host/files.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

// Accepts null, so a lookup that found nothing can be passed straight in; a number or an object
// counts as absent, not as an error.
std::optional<std::string> text_of(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<json::Value> parse_json(std::string_view text) {
  auto node = json::parse_strict(text);
  if (!node) return std::nullopt;
  return json::to_value(*node);
}

std::optional<json::Value> read_json_file(const fs::path& path) {
  auto bytes = host::read_file(path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  return parse_json(*bytes);
}

fs::path main_agent_dir(const fs::path& config_dir) {
  return config_dir / "agents" / "main" / "agent";
}

// The platform tool's JSON answer to `args`; nullopt when it cannot start,
// fails, or prints anything but one JSON value.
std::optional<json::Value> cli_json(std::initializer_list<std::string> args) {
  auto run = run_cli_capture(kPlatformProgram, std::vector<std::string>(args));
  if (!run || !run->success) return std::nullopt;
  return parse_json(text::trim(run->stdout_text));
}

bool any_provider_has_auth(const json::Value* providers, const AuthKeyMap& keys) {
  if (providers == nullptr || !providers->is_object()) return false;
  for (const auto& [id, entry] : providers->items())
    if (provider_has_auth(entry, id, keys)) return true;
  return false;
}

// The providers object of the main agent's `models.json`, when usable.
std::optional<json::Value> agent_model_providers(const fs::path& config_dir) {
  auto doc = read_json_file(main_agent_dir(config_dir) / "models.json");
  if (!doc) return std::nullopt;
  const json::Value* providers = member(&*doc, "providers");
  if (providers == nullptr || !providers->is_object()) return std::nullopt;
  // Returned as a copy, since the pointer leads into doc, which ends with this function.
  return *providers;
}

// Unsigned values are read as unsigned, so a count beyond the signed 64-bit range is not taken for
// a negative one. Zero, negatives, floating-point numbers and text give false.
bool positive_integer(const json::Value* v) {
  if (v == nullptr) return false;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>() > 0;
  return v->is_number_integer() && v->get<std::int64_t>() > 0;
}

// `models.providers.<id>.baseUrl` of the document, when it is text.
std::optional<std::string> provider_base_url(const json::Value& doc, std::string_view provider_id) {
  return text_of(
      member(member(member(member(&doc, "models"), "providers"), provider_id), "baseUrl"));
}

// The default model of "models status --json" when its provider has
// credential profiles; nullopt otherwise. `config` is the document read for
// this call (none when it could not be read).
std::optional<json::Value> model_from_status(const json::Value& status,
                                             const std::optional<json::Value>& config) {
  // The key's presence decides, not its value: a resolvedDefault that is null or not text gives
  // nullopt below and does not fall back to defaultModel.
  const json::Value* chosen = status.is_object() && status.contains("resolvedDefault")
                                  ? member(&status, "resolvedDefault")
                                  : member(&status, "defaultModel");
  auto reference = text_of(chosen);
  if (!reference || reference->empty()) return std::nullopt;
  std::string provider = *reference;
  std::string model;
  // Only the first slash splits: "acme/chat/v2" gives provider "acme" and model "chat/v2". Without
  // a slash the whole text is the provider and the model stays empty.
  if (auto slash = reference->find('/'); slash != std::string::npos) {
    provider = reference->substr(0, slash);
    model = reference->substr(slash + 1);
  }
  const json::Value* listed = member(member(&status, "auth"), "providers");
  if (listed == nullptr || !listed->is_array()) return std::nullopt;
  for (const auto& p : *listed) {
    if (text_of(member(&p, "provider")) != provider) continue;
    // A match without profiles does not end the search; a later entry for the same provider may
    // still have some.
    if (!positive_integer(member(member(&p, "profiles"), "count"))) continue;
    return json::Value{
        {"providerKey", provider},
        {"baseUrl", (config ? provider_base_url(*config, provider) : std::nullopt).value_or("")},
        {"modelId", model},
        {"hasAuth", true}};
  }
  return std::nullopt;
}

}  // namespace

AuthKeyMap read_auth_profiles() {
  AuthKeyMap keys;
  auto dir = platform_config_dir();
  if (!dir) return keys;
  auto doc = read_json_file(main_agent_dir(*dir) / "auth-profiles.json");
  if (!doc) return keys;
  const json::Value* profiles = member(&*doc, "profiles");
  if (profiles == nullptr || !profiles->is_object()) return keys;
  for (const auto& [name, profile] : profiles->items()) {
    std::string provider = text_of(member(&profile, "provider")).value_or("");
    std::string key = text_of(member(&profile, "key")).value_or("");
    if (provider.empty() || text::trim(key).empty()) continue;
    // The key is stored untrimmed, and a later profile of the same provider replaces an earlier
    // one.
    keys[provider] = key;
  }
  return keys;
}

bool provider_has_auth(const json::Value& entry, std::string_view provider_id,
                       const AuthKeyMap& keys) {
  // Tested first, so "token" rules the entry out even when it has an apiKey or a stored profile.
  if (text_of(member(&entry, "auth")) == "token") return false;
  if (auto key = text_of(member(&entry, "apiKey")); key && !text::trim(*key).empty()) return true;
  return keys.find(provider_id) != keys.end();
}

std::optional<json::Value> collect_provider_models(
    const json::Value& providers, const std::optional<std::string>& preferred_provider,
    const AuthKeyMap& keys, const std::optional<std::string>& preferred_model) {
  if (!providers.is_object()) return std::nullopt;
  std::optional<std::string> chosen;
  if (preferred_provider) {
    const json::Value* entry = member(&providers, *preferred_provider);
    if (entry != nullptr && provider_has_auth(*entry, *preferred_provider, keys))
      chosen = preferred_provider;
  }
  if (!chosen) {
    for (const auto& [id, entry] : providers.items()) {
      if (provider_has_auth(entry, id, keys)) {
        chosen = id;
        break;
      }
    }
  }
  if (!chosen) return std::nullopt;
  const json::Value* entry = member(&providers, *chosen);
  std::string model_id;
  // The preferred model goes with the preferred provider alone. If the primary is "acme/chat" but
  // only "beta" has credentials, the answer names "beta" and the id of its first listed model, or
  // an empty id when it lists none. The preferred model is not checked against the provider's own
  // list.
  if (preferred_provider && preferred_model && *chosen == *preferred_provider) {
    model_id = *preferred_model;
  } else if (const json::Value* models = member(entry, "models");
             models != nullptr && models->is_array() && !models->empty()) {
    model_id = text_of(member(&models->front(), "id")).value_or("");
  }
  return json::Value{{"providerKey", *chosen},
                     {"baseUrl", text_of(member(entry, "baseUrl")).value_or("")},
                     {"modelId", model_id},
                     {"hasAuth", true}};
}

std::optional<std::string> read_primary_model(const json::Value& doc) {
  auto primary = text_of(find_key_path(doc, {"agents", "defaults", "model", "primary"}));
  if (!primary) return std::nullopt;
  // Without a slash find gives npos and substr keeps the whole text, so "acme" and "acme/chat"
  // both give "acme".
  return primary->substr(0, primary->find('/'));
}

std::optional<std::string> read_provider_base_url(std::string_view provider_id) {
  auto doc = read_platform_config();
  if (!doc) return std::nullopt;
  return provider_base_url(*doc, provider_id);
}

Result<bool> check_ai_auth_configured() {
  auto listed = cli_json({"models", "list", "--json"});
  if (!listed) {
    kConfigLog.warn("[config] CLI models list 失败，回退到文件解析");
  } else {
    const json::Value* models = member(&*listed, "models");
    if (models != nullptr && models->is_array()) {
      for (const auto& m : *models) {
        const json::Value* available = member(&m, "available");
        // Only a JSON true counts, and the type is tested before the value is read. The first
        // available model settles the answer without touching the files.
        if (available != nullptr && available->is_boolean() && available->get<bool>()) return true;
      }
    }
    kConfigLog.info("[config] CLI 返回未配置，回退到文件解析复查");
  }

  auto dir = platform_config_dir();
  // read_auth_profiles hides a missing folder behind an empty map, so the folder is checked here
  // for that failure to reach the caller as an error.
  if (!dir) return err(dir.error());
  AuthKeyMap keys = read_auth_profiles();
  if (auto doc = read_platform_config();
      doc && any_provider_has_auth(find_key_path(*doc, {"models", "providers"}), keys))
    return true;
  if (auto providers = agent_model_providers(*dir);
      providers && any_provider_has_auth(&*providers, keys))
    return true;
  return false;
}

namespace {

std::optional<json::Value> config_if_readable() {
  auto doc = read_platform_config();
  if (!doc) return std::nullopt;
  // Moved out, because returning *doc would copy the whole document tree.
  return std::move(*doc);
}

// `configured_model_from_files` with the document already read for this call.
Result<json::Value> configured_model_from(const std::optional<json::Value>& config) {
  auto dir = platform_config_dir();
  if (!dir) return err(dir.error());
  AuthKeyMap keys = read_auth_profiles();
  std::optional<std::string> preferred_provider;
  std::optional<std::string> preferred_model;
  if (config) {
    const json::Value& doc = *config;
    preferred_provider = read_primary_model(doc);
    auto primary = text_of(find_key_path(doc, {"agents", "defaults", "model", "primary"}));
    if (primary) {
      // Stays unset without a slash, so "acme" leads to that provider's first listed model;
      // "acme/" sets an empty model, which is then returned as it is.
      if (auto slash = primary->find('/'); slash != std::string::npos)
        preferred_model = primary->substr(slash + 1);
    }
    const json::Value* providers = find_key_path(doc, {"models", "providers"});
    if (providers != nullptr && providers->is_object()) {
      if (auto found =
              collect_provider_models(*providers, preferred_provider, keys, preferred_model))
        return *found;
    }
  }
  // Reached when the configuration is unreadable or none of its providers has credentials. The
  // same preference applies here; without a configuration it is unset, and the first provider with
  // credentials wins.
  if (auto providers = agent_model_providers(*dir)) {
    if (auto found = collect_provider_models(*providers, preferred_provider, keys, preferred_model))
      return *found;
  }
  // Finding nothing is a valid result, JSON null; the error is kept for the missing folder.
  return json::Value(nullptr);
}

}  // namespace

Result<json::Value> configured_model_from_files() {
  return configured_model_from(config_if_readable());
}

// The configuration is read and parsed once per call: a platform with
// thousands of providers has a document of megabytes.
Result<json::Value> resolve_configured_model() {
  const std::optional<json::Value> config = config_if_readable();
  if (config && read_primary_model(*config) == kBuiltinProvider) {
    kConfigLog.info("[config] primary 为 builtin-platform，跳过 CLI 直接文件解析");
    return configured_model_from(config);
  }
  auto status = cli_json({"models", "status", "--json"});
  if (!status) {
    kConfigLog.warn("[config] CLI models status 失败，回退到文件解析");
    return configured_model_from(config);
  }
  // Also empty when the status shows no credential profiles for the default's provider; the files
  // may still hold an apiKey, which model_from_status does not consider.
  if (auto found = model_from_status(*status, config)) return *found;
  kConfigLog.info("[config] CLI 返回空结果，回退到文件解析");
  return configured_model_from(config);
}

}  // namespace tw::sdk
