#pragma once
// The member's current token at the bridge ("/api/current-token"), and a
// process-wide reuse of its reply per member for three seconds, so that the
// balance view and the built-in provider's set-up do not ask twice in a row.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/json.h"
#include "base/result.h"
#include "commands/token/session.h"

namespace tw::commands::token {

class CurrentTokenCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // An entry is fresh while less than this has passed since it was stored.
  static constexpr std::chrono::seconds kFreshFor{3};

  // `clock` empty: the steady clock.
  explicit CurrentTokenCache(Clock clock = {});

  // A copy of the member's reply when a fresh one is held.
  std::optional<json::Value> fresh(std::int64_t member_id);
  // Stores a copy, replacing the member's earlier entry.
  void store(std::int64_t member_id, const json::Value& reply);
  // Forgets the member's entry (after a fragment merge changed its tokens).
  void evict(std::int64_t member_id);

  // The process's cache, created empty on first use.
  static CurrentTokenCache& shared();

 private:
  struct Entry {
    json::Value reply;
    std::chrono::steady_clock::time_point fetched_at;
  };
  std::chrono::steady_clock::time_point now() const;

  Clock clock_;
  std::mutex mutex_;  // held only for a lookup, an insert or a removal
  std::unordered_map<std::int64_t, Entry> entries_;
};

// One signed request for the member's current token, carrying the session's
// login token and machine identifier when both are set. The reply is any
// JSON value, unfiltered. Errors are service-error texts (BRIDGE_UNAVAILABLE,
// NETWORK_ERROR, INTERNAL_ERROR). Never touches the cache.
Result<json::Value> fetch_current_token(TokenSession& session, std::int64_t member_id);

// The cache's fresh reply, else a fetch whose success is stored; a failed
// fetch leaves the cache as it was and returns its error unchanged.
Result<json::Value> cached_current_token(CurrentTokenCache& cache, TokenSession& session,
                                         std::int64_t member_id);

}  // namespace tw::commands::token
