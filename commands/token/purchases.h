#pragma once
// The member's token grants at the bridge ("/api/purchase-history") and the
// reconciliation of a paid order ("/api/reconcile/verify-order").
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "commands/token/session.h"

namespace tw::commands::token {

// {"device_id","member_id"} (null when not given), plus the session's pcid
// and login token when both are set.
json::Value purchase_history_body(TokenSession& session,
                                  const std::optional<std::int64_t>& member_id,
                                  const std::optional<std::string>& device_id);

// The bridge's reply, unchanged. Errors are plain texts.
Result<json::Value> token_get_purchase_history(TokenSession& session,
                                               const std::optional<std::int64_t>& member_id,
                                               const std::optional<std::string>& device_id);

// Asks the bridge to make sure the order's tokens are credited (the bridge
// does this at most once per order); logs the reply's status and returns the
// reply unchanged. Errors are plain texts.
Result<json::Value> token_reconcile_verify_order(std::int64_t member_id,
                                                 const std::string& order_number);

}  // namespace tw::commands::token
