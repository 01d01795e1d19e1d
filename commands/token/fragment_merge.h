#pragma once
// Merging one of a member's fragment keys into another at the bridge
// ("/api/merge-token").
#include <cstdint>

#include "base/json.h"
#include "base/result.h"
#include "commands/token/current_token.h"
#include "commands/token/session.h"

namespace tw::commands::token {

struct MergeRequest {
  std::int64_t source_token_id;
  std::int64_t target_token_id;
  std::int64_t member_id;
};

// Signs and sends the merge, with the session's login token and pcid when
// both are set; on success the member's cached current token is dropped and
// the bridge's reply returned unchanged. Errors are plain texts.
Result<json::Value> token_merge_fragment(TokenSession& session, CurrentTokenCache& cache,
                                         const MergeRequest& request);

}  // namespace tw::commands::token
