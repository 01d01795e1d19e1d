#pragma once
// The page's three calls on the stored token: is a key stored, store one,
// and forget it (which also takes the built-in provider out of the
// platform's configuration).
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/token/session.h"

namespace tw::commands::token {

// True when token_service.json holds a key that is not empty.
bool token_has_stored_token();

// Stores `token` as it is (also empty) and, when given, the user id (also in
// the session). The member id stays.
Status token_save_token(TokenSession& session, const std::string& token,
                        std::optional<std::int64_t> user_id);

// Empties the stored record and the session, then removes the built-in
// provider from the platform's configuration. Only the record's write can
// fail the call: an unreadable configuration is left alone, an unwritable
// one is logged as a warning.
Status token_clear_token(TokenSession& session);

}  // namespace tw::commands::token
