#pragma once
// The AI provider key check: one minimal real request with the user's key,
// in Gemini's native dialect or the OpenAI-compatible one, reported as the
// HTTP status. The key itself never reaches a log line or an error text.
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/result.h"

namespace tw::commands::deploy {

// The host of Google's public Gemini API; a base URL naming it speaks Gemini.
inline constexpr std::string_view kGeminiHost = "generativelanguage.googleapis.com";

// Success: "HTTP <status>". Failure: "HTTP <code>: <body excerpt>",
// "NETWORK: <error>" or "HTTP client error: <error>".
Result<std::string> probe_provider_api_key(const std::string& base_url, const std::string& api_key,
                                           const std::string& model_id);

// `verify_api_key`.
void register_key_check_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
