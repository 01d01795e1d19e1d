/*
 * Gives each helper one constant name for its log lines, so that level checks and writes use the
 * same spelling. Being inline constexpr, the constants can be included by many sources without
 * clashing at link time.
 */
#pragma once
// The log targets of the platform's helpers.
#include "base/log.h"

namespace tw::sdk {

inline constexpr log::Target kCleanupLog{"tidewick_app_lib::commands::cleanup"};
inline constexpr log::Target kConfigLog{"tidewick_app_lib::commands::tidewick_sdk::config"};
inline constexpr log::Target kDiscoveryLog{"tidewick_app_lib::commands::tidewick_sdk::discovery"};
inline constexpr log::Target kDoctorLog{"tidewick_app_lib::commands::tidewick_sdk::doctor"};
inline constexpr log::Target kGatewayLog{"tidewick_app_lib::commands::tidewick_sdk::gateway"};
inline constexpr log::Target kOnboardLog{"tidewick_app_lib::commands::tidewick_sdk::onboard"};
inline constexpr log::Target kRunnerLog{"tidewick_app_lib::commands::tidewick_sdk::runner"};
// This name extends that of kRunnerLog by one segment, so the two share a prefix.
inline constexpr log::Target kWinHiddenLog{
    "tidewick_app_lib::commands::tidewick_sdk::runner::win_hidden"};

}  // namespace tw::sdk
