#pragma once
// A short reachability probe of the token bridge.
#include "base/result.h"

namespace tw::commands::token {

// GET <bridge>/health with 3 s to connect and 3 s in all: true for a 2xx
// answer; false for any other status, a failure, a time-out, or an empty
// bridge base (then without a request).
bool token_check_bridge_health();

}  // namespace tw::commands::token
