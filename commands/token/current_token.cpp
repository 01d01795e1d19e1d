/*
 * Fetches a member's current token from the bridge and keeps each successful reply for a short
 * time. A cached read looks in the map first, and on a miss sends a signed request and stores the
 * reply. The map is guarded by a mutex that is not held during the request, so callers that miss
 * together may each ask the bridge, and the last store wins.
 */
#include "commands/token/current_token.h"

#include "base/log.h"
#include "commands/token/bridge.h"
#include "commands/token/endpoints.h"
#include "commands/token/log_target.h"
#include "commands/token/service_error.h"

namespace tw::commands::token {

CurrentTokenCache::CurrentTokenCache(Clock clock) : clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point CurrentTokenCache::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::optional<json::Value> CurrentTokenCache::fresh(std::int64_t member_id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(member_id);
  // With a three-second limit, a reply stored at 10.0 s is still returned at 12.9 s but not at
  // 13.0 s. A stale entry stays in the map until it is replaced or evicted.
  if (it == entries_.end() || now() - it->second.fetched_at >= kFreshFor) return std::nullopt;
  return it->second.reply;
}

void CurrentTokenCache::store(std::int64_t member_id, const json::Value& reply) {
  // The age counts from storing, after the reply has arrived, so a slow request does not shorten
  // its use.
  auto at = now();
  std::lock_guard lock(mutex_);
  entries_[member_id] = Entry{reply, at};
}

void CurrentTokenCache::evict(std::int64_t member_id) {
  std::lock_guard lock(mutex_);
  entries_.erase(member_id);
}

CurrentTokenCache& CurrentTokenCache::shared() {
  static CurrentTokenCache cache;
  return cache;
}

Result<json::Value> fetch_current_token(TokenSession& session, std::int64_t member_id) {
  if (bridge_base_url().empty()) return err(err_bridge_unavailable("Bridge 服务未配置"));
  json::Value body = {{"member_id", member_id}};
  // The credentials must be in the body before the post, which serialises and signs it.
  add_session_credentials(session, body);
  auto reply = post_to_bridge(token_http_client(), "/api/current-token", body);
  if (!reply) return err(err_network("请求 current-token 失败: " + reply.error().message));
  if (!reply->success())
    return err(err_bridge_unavailable("获取 current-token 失败 (" + std::to_string(reply->status) +
                                      "): " + reply_text(*reply)));
  auto value = parse_reply(reply->body);
  if (!value) return err(err_bridge_unavailable("解析 current-token 响应失败: " + value.error()));
  return std::move(*value);
}

Result<json::Value> cached_current_token(CurrentTokenCache& cache, TokenSession& session,
                                         std::int64_t member_id) {
  if (auto hit = cache.fresh(member_id)) {
    kTokenLog.debug("[current_token_cache] 命中缓存 member_id={}", member_id);
    return std::move(*hit);
  }
  auto fetched = fetch_current_token(session, member_id);
  // Returning before the store keeps errors out of the cache, so the next call asks again.
  if (!fetched) return fetched;
  cache.store(member_id, *fetched);
  return fetched;
}

}  // namespace tw::commands::token
