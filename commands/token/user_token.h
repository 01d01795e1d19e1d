#pragma once
// The exchange of the account service's login token for a gateway key at
// the bridge ("/api/user-token").
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "commands/token/session.h"

namespace tw::commands::token {

struct UserTokenRequest {
  std::string user_token;  // the account service's login token
  std::string pcid;        // the machine identifier
  std::optional<std::int64_t> member_id;
  std::optional<std::int64_t> device_id;
};

// {"device_id","member_id","pcid","user_token"}; absent ids are null.
json::Value user_token_body(const UserTokenRequest& request);

// Asks the bridge for the key. A string `token` in the reply is stored in
// token_service.json (with the reply's user id and the given member id) and
// the ids go into the session; its login token and pcid stay. The reply is
// returned unchanged. Errors are plain texts.
Result<json::Value> token_fetch_user_token(TokenSession& session, const UserTokenRequest& request);

}  // namespace tw::commands::token
