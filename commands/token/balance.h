#pragma once
// The member's balance from its current token, and the adoption of the key
// the bridge reports as current: stored and handed to the platform's
// built-in provider while the program runs.
#include <cstdint>

#include "base/json.h"
#include "base/result.h"
#include "commands/token/current_token.h"
#include "commands/token/session.h"

namespace tw::commands::token {

// The balance object (eight keys, sorted) built from a current-token reply:
// balance, usedQuota, currentUsedQuota, totalValidTokens, fragmentQuota,
// currentExpiredTime (-1 when absent), isFragmentActive, fragmentTokens.
json::Value token_balance(const json::Value& current_token_reply);

// The balance of the session's member (else the stored one), from the
// cached current token; a new current key is adopted.
Result<json::Value> token_get_balance(TokenSession& session, CurrentTokenCache& cache);

// A fresh current-token request (the cache is neither read nor updated);
// its key, when it is a string, is stored and handed to the provider. The
// reply is returned unchanged.
Result<json::Value> token_refresh_current_token(TokenSession& session, std::int64_t member_id);

}  // namespace tw::commands::token
