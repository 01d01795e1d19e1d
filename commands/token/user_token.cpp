/*
 * Asks the bridge for a gateway key with the credentials in the request, then stores the key and
 * ids in the file and in the session. The reply is returned unchanged whether or not it held a
 * key.
 */
#include "commands/token/user_token.h"

#include "commands/token/bridge.h"
#include "commands/token/log_target.h"
#include "commands/token/storage.h"

namespace tw::commands::token {

namespace {

json::Value id_or_null(const std::optional<std::int64_t>& id) {
  return id ? json::Value(*id) : json::Value(nullptr);
}

}  // namespace

json::Value user_token_body(const UserTokenRequest& request) {
  return {{"device_id", id_or_null(request.device_id)},
          {"member_id", id_or_null(request.member_id)},
          {"pcid", request.pcid},
          {"user_token", request.user_token}};
}

Result<json::Value> token_fetch_user_token(TokenSession& session, const UserTokenRequest& request) {
  auto value =
      json_reply(post_to_bridge(token_http_client(), "/api/user-token", user_token_body(request)),
                 {"请求失败", "获取 Token 失败", "解析响应失败"});
  if (!value) return value;

  auto key = string_member(*value, "token");
  // A reply without a string token is still a success, but neither the file nor the session is
  // touched.
  if (!key) return value;
  auto user_id = integer_member(*value, "user_id");
  // Starting from the stored record keeps the ids that this call does not supply.
  TokenStorage stored = load_token_storage();
  stored.newapi_token = *key;
  if (user_id) stored.user_id = user_id;
  // The member id is taken from the request, the user id from the reply.
  if (request.member_id) stored.member_id = request.member_id;
  // The bridge's answer still reaches the caller; the key is only lost for the next start.
  if (auto saved = save_token_storage(stored); !saved)
    kTokenLog.warn("[token_fetch_user_token] 保存 token 失败: {}", saved.error());
  auto management = string_member(*value, "management_token");
  // Runs also after a failed save, so the ids and the management token, which the file has no
  // field for, are available in this process.
  session.with([&](SessionFields& f) {
    if (user_id) f.user_id = user_id;
    if (management) f.management_token = management;
    if (request.member_id) f.member_id = request.member_id;
  });
  return value;
}

}  // namespace tw::commands::token
