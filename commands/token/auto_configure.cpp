/*
 * Takes a sign-in to a configured model provider in one pass. The bridge exchanges the login for
 * credentials, which are stored and put into the session; then a key is chosen, tried against the
 * gateway's model list, stored and written to the platform's configuration. The order matters: the
 * pack key is looked up through the session, so that is filled first, and the configuration is
 * written only after the gateway has accepted the key. A run that stops early keeps what it had
 * stored by then.
 */
#include "commands/token/auto_configure.h"

#include <algorithm>

#include "commands/tidewick_sdk/config.h"
#include "commands/tidewick_sdk/provider_writer.h"
#include "commands/token/bridge.h"
#include "commands/token/endpoints.h"
#include "commands/token/log_target.h"
#include "commands/token/service_error.h"
#include "commands/token/storage.h"

namespace tw::commands::token {

namespace {

constexpr std::string_view kLoginRequired = "login_required";
constexpr std::string_view kFallbackModel = "gpt-4o";

// What the bridge gave for the account.
struct BridgeCredentials {
  // May be empty; such a token is not stored and, if it ends up as the chosen key, is not tried
  // against the gateway.
  std::string api_token;
  std::optional<std::int64_t> user_id;
  // Goes into the session only; the stored record does not receive it here.
  std::optional<std::string> management_token;
};

bool is_auth_status(long status) {
  return status == 401 || status == 403;
}

bool login_required(const json::Value& reply) {
  // A reply without the member gives an empty optional, which compares unequal to the text.
  return string_member(reply, "error") == kLoginRequired;
}

Result<BridgeCredentials> ask_bridge(const TokenHttpClient& client,
                                     const UserTokenRequest& request) {
  auto reply = post_to_bridge(client, "/api/user-token", user_token_body(request));
  if (!reply) return err(err_network("请求 Bridge 失败: " + reply.error().message));
  const std::string status = std::to_string(reply->status);
  // The most specific cause wins: first login_required as plain text, then the bridge's own
  // message, then the bare status. A 403 with message "x" becomes an authentication error "x", a
  // 401 without a message reads "认证失败 (401)", and a 500 without one carries the reply text.
  if (!reply->success()) {
    std::string text = reply_text(*reply);
    auto parsed = parse_reply(text);
    if (parsed && login_required(*parsed)) return err(std::string(kLoginRequired));
    if (auto message = parsed ? string_member(*parsed, "message") : std::nullopt) {
      return err(is_auth_status(reply->status) ? err_auth_failed(*message)
                                               : err_bridge_unavailable(*message));
    }
    if (is_auth_status(reply->status)) return err(err_auth_failed("认证失败 (" + status + ")"));
    return err(err_bridge_unavailable("获取 Token 失败 (" + status + "): " + text));
  }
  auto value = parse_reply(reply->body);
  if (!value) return err(err_bridge_unavailable("解析 Bridge 响应失败: " + value.error()));
  // The bridge can ask for a new login in a successful reply too. This is tested before the token,
  // or it would be reported as a missing token.
  if (login_required(*value)) return err(std::string(kLoginRequired));
  auto token = string_member(*value, "token");
  if (!token) return err(err_bridge_unavailable("Bridge 响应中未找到 token"));
  return BridgeCredentials{std::move(*token), integer_member(*value, "user_id"),
                           string_member(*value, "management_token")};
}

// Stores what the bridge gave and fills the session with it and the login.
Status remember(TokenSession& session, const UserTokenRequest& request,
                const BridgeCredentials& given) {
  // Starts from the stored record and overwrites just the values that are present, so the other
  // fields survive the save.
  TokenStorage stored = load_token_storage();
  if (!given.api_token.empty()) stored.newapi_token = given.api_token;
  if (given.user_id) stored.user_id = given.user_id;
  if (request.member_id) stored.member_id = request.member_id;
  // Saving comes before the session is filled: if it fails, the session does not take on the new
  // login.
  if (auto saved = save_token_storage(stored); !saved) return saved;
  session.with([&](SessionFields& f) {
    if (given.user_id) f.user_id = given.user_id;
    if (given.management_token) f.management_token = given.management_token;
    if (request.member_id) f.member_id = request.member_id;
    f.user_token = request.user_token;
    f.pcid = request.pcid;
  });
  // Only a warning, because setting up the provider needs neither value.
  if (!given.user_id || !given.management_token)
    kTokenLog.warn(
        "[platform_auto_configure] Bridge 未返回完整凭据 (user_id={}, mgmt_token={}), "
        "余额查询将不可用",
        log_optional(given.user_id), given.management_token.has_value());
  return {};
}

// The member's current pack key when the bridge names one, else the api token.
std::string choose_key(CurrentTokenCache& cache, TokenSession& session,
                       const UserTokenRequest& request, const std::string& api_token) {
  // No branch of this function fails: without a member id, a reply or a key in it, the api token
  // is used and the reason logged.
  if (!request.member_id) {
    kTokenLog.warn("[platform_auto_configure] 无 member_id, 无法获取 pack token, 使用 api_token");
    return api_token;
  }
  auto current = cached_current_token(cache, session, *request.member_id);
  if (!current) {
    kTokenLog.warn("[platform_auto_configure] 获取 current-token 失败: {}, 回退到 api_token",
                   current.error());
    return api_token;
  }
  auto key = string_member(*current, "token_key");
  if (!key) {
    kTokenLog.warn("[platform_auto_configure] current-token 无可用 token key, 回退到 api_token");
    return api_token;
  }
  kTokenLog.info("[platform_auto_configure] 获取 pack token key: name={}",
                 log_optional(string_member(*current, "token_name")));
  return std::move(*key);
}

// The gateway's model list for `key`; nullopt when the key is not accepted
// (or the request failed).
std::optional<std::vector<std::string>> verify_key(const TokenHttpClient& client,
                                                   const std::string& openai_base,
                                                   const std::string& key) {
  // The model list request doubles as the test of the key, so one call gives both the proof and
  // the ids.
  http::Request r = client.request("GET", openai_base + "/models");
  r.headers.emplace_back("Authorization", "Bearer " + key);
  auto reply = client.send(r);
  if (!reply) return std::nullopt;
  if (!reply->success()) {
    kTokenLog.warn("[platform_auto_configure] gateway_token 验证失败 ({}), 不写入 tidewick.json",
                   reply->status);
    return std::nullopt;
  }
  auto list = parse_reply(reply->body);
  // A success status proves the key even when the body cannot be parsed. The result is then an
  // empty list, which callers must keep apart from nullopt.
  return list ? gateway_model_ids(*list) : std::vector<std::string>{};
}

// The model id after "builtin-platform/" of the platform's default model.
std::optional<std::string> current_builtin_model() {
  auto doc = sdk::read_platform_config();
  if (!doc) return std::nullopt;
  const json::Value* primary = sdk::find_key_path(*doc, {"agents", "defaults", "model", "primary"});
  const std::string prefix = std::string(sdk::kBuiltinProvider) + "/";
  if (primary == nullptr || !primary->is_string()) return std::nullopt;
  const auto& text = primary->get_ref<const std::string&>();
  // A default model of another provider counts as no current model. Only the prefix is cut off, so
  // "builtin-platform/a/b" gives "a/b".
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// Replaces the single model entry the provider writer made with the whole
// list. Best effort: a configuration that cannot be read, edited or written
// keeps the single entry.
void write_model_list(const std::vector<std::string>& models) {
  (void)sdk::edit_platform_config([&](json::Value& doc) -> Result<bool> {
    auto set = sdk::set_key_path(doc, {"models", "providers", sdk::kBuiltinProvider, "models"},
                                 builtin_platform_model_entries(models));
    if (!set) return err(set.error());
    return true;
  });
}

}  // namespace

std::vector<std::string> gateway_model_ids(const json::Value& model_list) {
  std::vector<std::string> ids;
  // A body of another shape gives an empty list and no error, so the set-up goes on with the
  // fallback model.
  if (!model_list.is_object()) return ids;
  auto data = model_list.find("data");
  if (data == model_list.end() || !data->is_array()) return ids;
  for (const auto& item : *data)
    if (auto id = string_member(item, "id")) ids.push_back(std::move(*id));
  return ids;
}

std::string choose_default_model(const std::optional<std::string>& current,
                                 const std::vector<std::string>& models) {
  // With "gpt-4o" current, the list {"a", "gpt-4o"} gives "a" but {"gpt-4o"} alone keeps it. With
  // "b" current, {"a", "b"} keeps "b". An empty list gives "gpt-4o" whatever is current.
  if (current && std::find(models.begin(), models.end(), *current) != models.end() &&
      !(*current == kFallbackModel && models.size() > 1))
    return *current;
  if (!models.empty()) return models.front();
  return std::string(kFallbackModel);
}

json::Value builtin_platform_model_entries(const std::vector<std::string>& models) {
  json::Value entries = json::Value::array();
  for (const auto& id : models)
    entries.push_back(sdk::provider_model_entry(id));
  return entries;
}

Result<json::Value> run_platform_auto_configure(TokenSession& session, CurrentTokenCache& cache,
                                                const UserTokenRequest& request) {
  // Clears an earlier login first, since `remember` sets optional values only when present and
  // would otherwise leave old ones beside the new account.
  session.reset();  // a poisoned session is left as it is
  const TokenHttpClient client = token_http_client();
  auto given = ask_bridge(client, request);
  if (!given) return err(given.error());
  kTokenLog.info(
      "[platform_auto_configure] Bridge 返回: user_id={}, has_mgmt_token={}, member_id={}",
      log_optional(given->user_id), given->management_token.has_value(),
      log_optional(request.member_id));
  if (auto remembered = remember(session, request, *given); !remembered)
    return err(remembered.error());

  const std::string key = choose_key(cache, session, request, given->api_token);
  const std::string openai_base = gateway_base_url() + "/v1";
  std::optional<std::vector<std::string>> models;
  // An empty key leaves `models` unset without a request, which leads to the same refusal below.
  if (!key.empty()) models = verify_key(client, openai_base, key);
  if (models) {
    // Loaded again because `remember` has saved in between. The proved key, perhaps a pack key,
    // now takes the place of the api token stored there; if the check fails, that api token stays.
    TokenStorage stored = load_token_storage();
    stored.newapi_token = key;
    if (auto saved = save_token_storage(stored); !saved) return err(saved.error());
  }
  // From here on a refused key and an empty list look the same in `model_list`, so decisions about
  // the key must test `models`.
  const std::vector<std::string> model_list = models.value_or(std::vector<std::string>{});
  const std::string default_model = choose_default_model(current_builtin_model(), model_list);
  // The error tells the cases apart: NO_VALID_TOKEN when there was no key to try,
  // TOKEN_VERIFY_FAILED when the gateway refused it or could not be reached.
  if (!models) {
    kTokenLog.warn("[platform_auto_configure] token 未通过 Gateway 验证, 跳过 tidewick.json 写入");
    return err(key.empty() ? err_token_not_found("NO_VALID_TOKEN")
                           : err_bridge_unavailable("TOKEN_VERIFY_FAILED"));
  }

  // The false leaves a default model of another provider in place; the reply still names the model
  // chosen here.
  if (auto w =
          sdk::write_provider_config(sdk::kBuiltinProvider, key, openai_base, default_model, false);
      !w)
    return err(w.error());
  // Must follow the provider writer, which replaces the whole provider entry and would drop the
  // list. With a single id nothing is left to do, since the chosen default is that id and already
  // has its entry.
  if (model_list.size() >= 2) write_model_list(model_list);
  kTokenLog.info("[platform_auto_configure] 配置完成: {} 个模型, 默认模型={}", model_list.size(),
                 default_model);
  // A model count of 0 is possible next to default model "gpt-4o", when the key was accepted but
  // no ids came back.
  return json::Value{{"success", true},
                     {"model_count", model_list.size()},
                     {"models", model_list},
                     {"default_model", default_model}};
}

}  // namespace tw::commands::token
