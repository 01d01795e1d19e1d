#pragma once
// The token session: the credentials of the current login that bridge
// requests carry, and the ids the bridge reported, for as long as the
// process runs. Never written to disk.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tw::commands::token {

struct SessionFields {
  std::optional<std::int64_t> user_id;          // the gateway's user id
  std::optional<std::int64_t> member_id;        // the account service's member id
  std::optional<std::string> management_token;  // given by the bridge with a key
  std::optional<std::string> user_token;        // the account service's login token
  std::optional<std::string> pcid;              // the machine identifier
};

// One blocking lock, held only while fields are copied or set. A holder that
// leaves with an exception poisons it for good; users then do what their
// command says for that case instead of trusting half-set fields.
class TokenSession {
 public:
  // The description of a poisoned lock, for error texts.
  static constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

  // Runs `f(fields)` under the lock and returns true; returns false without
  // running it when the lock is poisoned.
  template <typename F>
  bool with(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      f(fields_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

  // A copy of the fields; nullopt when the lock is poisoned.
  std::optional<SessionFields> snapshot();
  // Sets every field to none; false when the lock is poisoned.
  bool reset();

  // The process's session, created empty on first use.
  static TokenSession& shared();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  SessionFields fields_;
};

// The session's user id as signed decimal digits (the gateway's New-Api-User
// header); none when it is not set or the lock is poisoned.
std::optional<std::string> session_user_id_text(TokenSession& session);

// Adds the session's `pcid` and `user_token` to a bridge request body when
// both are set; a poisoned session adds nothing.
void add_session_credentials(TokenSession& session, json::Value& body);

}  // namespace tw::commands::token
