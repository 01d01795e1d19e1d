#pragma once
// Settings that come with the build: the maker's service addresses and
// per-build values, kept here rather than scattered through the code.
#include <string_view>

namespace tw::edition {

// Base address of the maker's OpenAI-compatible AI gateway (without "/v1").
// The AI token service may replace it at run time (NEW_API_BASE); the
// provider writer always uses this built-in value.
inline constexpr std::string_view kAiGatewayBase = "https://ai.kzqtidewick.com";

}  // namespace tw::edition
