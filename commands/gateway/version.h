#pragma once
// The platform's version as its CLI prints it for "--version".
#include <chrono>
#include <string>

#include "base/result.h"

namespace tw::commands::gateway {

// A tool that hangs is ended after this long, so that a broken deployment
// cannot hold a worker (and a process) for ever.
inline constexpr std::chrono::seconds kVersionLimit{60};

// `get_tidewick_version`: the tool's standard output, trimmed and then
// cleaned of escape sequences. Errors: "Failed to execute tidewick --version:
// <cause>", "Not installed or version check failed".
Result<std::string> get_tidewick_version(std::chrono::seconds limit = kVersionLimit);

}  // namespace tw::commands::gateway
