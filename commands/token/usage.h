#pragma once
// One page of the stored key's usage log at the AI gateway.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "commands/token/session.h"

namespace tw::commands::token {

// GET /api/log/self?p=<page>[&model_name=<model>] with the stored key; the
// gateway's JSON reply is returned unchanged. The page goes out as given.
// Errors: the TOKEN_NOT_FOUND service error, or plain texts.
Result<json::Value> token_get_usage(TokenSession& session, std::int32_t page,
                                    const std::optional<std::string>& model);

}  // namespace tw::commands::token
