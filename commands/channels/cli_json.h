#pragma once
// The JSON document a call of the platform's tool prints, found in its output
// behind any banners, warnings or log lines the tool writes first.
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tw::commands::channels {

// The value that starts at the first "{" of `output` and runs to its end
// (only white space may follow). Errors: "No JSON object found in CLI output
// (len=<bytes>, first 200 chars=<at most 200 bytes, whole characters>)" and
// "Failed to parse JSON: <reader's description>".
Result<json::Value> extract_cli_json(std::string_view output);

}  // namespace tw::commands::channels
