/*
 * Sends two kinds of purchase request to the bridge, each refused with a plain text before any
 * request when the bridge base is empty. The history request carries the session's credentials,
 * the order check only the member id and order number. Both hand the bridge's JSON reply through.
 */
#include "commands/token/purchases.h"

#include "commands/token/bridge.h"
#include "commands/token/endpoints.h"
#include "commands/token/log_target.h"

namespace tw::commands::token {

json::Value purchase_history_body(TokenSession& session,
                                  const std::optional<std::int64_t>& member_id,
                                  const std::optional<std::string>& device_id) {
  // Both keys are always present: without a device and for member 7 the body starts as device_id
  // null and member_id 7.
  json::Value body = {{"device_id", device_id ? json::Value(*device_id) : json::Value(nullptr)},
                      {"member_id", member_id ? json::Value(*member_id) : json::Value(nullptr)}};
  add_session_credentials(session, body);
  return body;
}

Result<json::Value> token_get_purchase_history(TokenSession& session,
                                               const std::optional<std::int64_t>& member_id,
                                               const std::optional<std::string>& device_id) {
  if (bridge_base_url().empty()) return err("Bridge 服务未配置");
  return json_reply(post_to_bridge(token_http_client(), "/api/purchase-history",
                                   purchase_history_body(session, member_id, device_id)),
                    {"获取购买记录失败", "获取购买记录失败", "解析购买记录响应失败"});
}

Result<json::Value> token_reconcile_verify_order(std::int64_t member_id,
                                                 const std::string& order_number) {
  if (bridge_base_url().empty()) return err("Bridge 服务未配置");
  // No session is passed in, so this body has no pcid or user_token.
  json::Value body = {{"member_id", member_id}, {"order_number", order_number}};
  auto reply = json_reply(post_to_bridge(token_http_client(), "/api/reconcile/verify-order", body),
                          {"对账请求失败", "对账失败", "解析对账响应失败"});
  if (!reply) return reply;
  // The status is only logged. Whatever it says, and also when it is missing or not a string, the
  // reply is returned as a success.
  kTokenLog.info("[token_reconcile_verify_order] 对账结果: member_id={}, order={}, status={}",
                 member_id, order_number, log_optional(string_member(*reply, "status")));
  return reply;
}

}  // namespace tw::commands::token
