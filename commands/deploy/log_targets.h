#pragma once
// The log targets of the deploy commands.
#include "base/log.h"

namespace tw::commands::deploy {

inline constexpr log::Target kDetectLog{"tidewick_app_lib::commands::detect"};
inline constexpr log::Target kInstallLog{"tidewick_app_lib::commands::install"};
inline constexpr log::Target kNetworkLog{"tidewick_app_lib::commands::network"};

}  // namespace tw::commands::deploy
