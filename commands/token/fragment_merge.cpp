/*
 * Posts a merge of two tokens to the bridge and, once that succeeded, drops the member's cached
 * current token.
 */
#include "commands/token/fragment_merge.h"

#include "commands/token/bridge.h"
#include "commands/token/endpoints.h"

namespace tw::commands::token {

Result<json::Value> token_merge_fragment(TokenSession& session, CurrentTokenCache& cache,
                                         const MergeRequest& request) {
  if (bridge_base_url().empty()) return err("Bridge 服务未配置");
  json::Value body = {{"member_id", request.member_id},
                      {"source_token_id", request.source_token_id},
                      {"target_token_id", request.target_token_id}};
  // Must come before the post, which sends the body as it then stands.
  add_session_credentials(session, body);
  auto value = json_reply(post_to_bridge(token_http_client(), "/api/merge-token", body),
                          {"合并 token 请求失败", "合并 token 失败", "解析合并响应失败"});
  if (!value) return value;
  // Reached only after a successful reply, so a failed merge keeps the cached entry.
  cache.evict(request.member_id);
  return value;
}

}  // namespace tw::commands::token
