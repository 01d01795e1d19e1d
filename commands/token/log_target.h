#pragma once
// The token service's log target.
#include "base/log.h"

namespace tw::commands::token {

inline constexpr log::Target kTokenLog{"tidewick_app_lib::commands::token_service"};

}  // namespace tw::commands::token
