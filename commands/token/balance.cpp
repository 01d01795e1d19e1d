/*
 * Turns the bridge's current-token reply into a balance object and keeps the stored key and the
 * built-in provider in step with the key in that reply. The balance path finds a member id, reads
 * through the shared reply cache and writes only when the reported key differs from the stored
 * one. The refresh path asks the bridge directly and writes whenever the reply has a string key.
 * Both save the key to storage before handing it to the provider.
 */
#include "commands/token/balance.h"

#include "commands/tidewick_sdk/provider_writer.h"
#include "commands/token/bridge.h"
#include "commands/token/endpoints.h"
#include "commands/token/log_target.h"
#include "commands/token/service_error.h"
#include "commands/token/storage.h"

namespace tw::commands::token {

namespace {

// Hands a new key to the platform's built-in provider; its models and the
// default model stay as they are.
Status write_builtin_key(const std::string& key) {
  return sdk::write_provider_config(sdk::kBuiltinProvider, key, gateway_base_url() + "/v1", "",
                                    false);
}

// The member id of the session, else of the stored record (then copied into
// the session with a user id the session lacks).
Result<std::int64_t> balance_member_id(TokenSession& session) {
  std::optional<std::int64_t> member;
  // A false result means the session could not be read, which is kept apart from a session that
  // was read and holds no member id.
  if (!session.with([&](const SessionFields& f) { member = f.member_id; }))
    return err(err_internal("锁异常: " + std::string(TokenSession::kPoisoned)));
  if (member) return *member;
  TokenStorage stored = load_token_storage();
  if (!stored.member_id) return err(err_token_not_found("无 member_id，请先完成平台配置"));
  // The result is not checked, since the id to return is already at hand in the stored record.
  session.with([&](SessionFields& f) {
    f.member_id = stored.member_id;
    if (!f.user_id) f.user_id = stored.user_id;
  });
  return *stored.member_id;
}

}  // namespace

// A reply that is no object gives the defaults throughout. For example, {"remain_quota": 500}
// yields balance 500, zero for both used fields, -1 for currentExpiredTime and an empty
// fragmentTokens.
json::Value token_balance(const json::Value& reply) {
  const std::int64_t used = integer_member(reply, "current_used_quota").value_or(0);
  const json::Value* active = reply.is_object() && reply.contains("is_fragment_active")
                                  ? &reply["is_fragment_active"]
                                  : nullptr;
  // Passed on as the reply has it, with no check of its type; the empty array stands in only when
  // the key is absent.
  json::Value tokens = reply.is_object() && reply.contains("fragment_tokens")
                           ? reply["fragment_tokens"]
                           : json::Value::array();
  return {{"balance", integer_member(reply, "remain_quota").value_or(0)},
          {"usedQuota", used},
          {"currentUsedQuota", used},
          {"totalValidTokens", integer_member(reply, "total_valid_tokens").value_or(0)},
          {"fragmentQuota", integer_member(reply, "fragment_quota").value_or(0)},
          {"currentExpiredTime", integer_member(reply, "expired_time").value_or(-1)},
          {"isFragmentActive", active != nullptr && *active == true},
          {"fragmentTokens", std::move(tokens)}};
}

Result<json::Value> token_get_balance(TokenSession& session, CurrentTokenCache& cache) {
  auto member = balance_member_id(session);
  if (!member) return err(member.error());
  auto reply = cached_current_token(cache, session, *member);
  if (!reply) return reply;

  auto key = string_member(*reply, "token_key");
  // An empty key counts as no key here, so it cannot replace the stored one.
  if (key && !key->empty()) {
    TokenStorage stored = load_token_storage();
    // Comparing first keeps repeated balance reads, cached replies included, from rewriting
    // storage and provider each time.
    if (stored.newapi_token != *key) {
      kTokenLog.info("[token_get_balance] Bridge 推荐 token 变更, 同步更新 (name={})",
                     log_optional(string_member(*reply, "token_name")));
      stored.newapi_token = *key;
      // The key still reaches the provider; a failed save only loses it for the next start.
      if (auto saved = save_token_storage(stored); !saved)
        kTokenLog.warn("[token_get_balance] 保存 token 失败: {}", saved.error());
      // A provider failure is only logged, because the balance itself was read and can still be
      // returned.
      if (auto w = write_builtin_key(*key); !w)
        kTokenLog.warn("[token_get_balance] 热更新 gateway 配置失败: {}", w.error());
    }
  }
  return token_balance(*reply);
}

Result<json::Value> token_refresh_current_token(TokenSession& session, std::int64_t member_id) {
  auto reply = fetch_current_token(session, member_id);
  if (!reply) return reply;
  if (auto key = string_member(*reply, "token_key")) {
    TokenStorage stored = load_token_storage();
    stored.newapi_token = *key;
    // Unlike in token_get_balance, a failed save ends the call here, before the provider is
    // touched.
    if (auto saved = save_token_storage(stored); !saved) return err(saved.error());
    if (auto w = write_builtin_key(*key); !w)
      kTokenLog.warn("[token_refresh_current_token] 更新 gateway 配置失败: {}", w.error());
    kTokenLog.info("[token_refresh_current_token] token key 已刷新: name={}, remain_quota={}",
                   log_optional(string_member(*reply, "token_name")),
                   log_optional(integer_member(*reply, "remain_quota")));
  }
  return reply;
}

}  // namespace tw::commands::token
