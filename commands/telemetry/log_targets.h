/*
 * Defines the constants through which the telemetry sources write their log lines; being inline,
 * each stays one object however many sources include the header.
 */
#pragma once
// The log targets of the telemetry commands.
#include "base/log.h"

namespace tw::commands::telemetry {

inline constexpr log::Target kAnalyticsStoreLog{"tidewick_app_lib::commands::analytics_store"};
inline constexpr log::Target kEventReportLog{"tidewick_app_lib::commands::pulsenote"};
inline constexpr log::Target kGa4Log{"tidewick_app_lib::commands::ga4"};
inline constexpr log::Target kMachineIdLog{"tidewick_app_lib::commands::pcid"};
inline constexpr log::Target kPopupLog{"tidewick_app_lib::commands::popup"};

}  // namespace tw::commands::telemetry
