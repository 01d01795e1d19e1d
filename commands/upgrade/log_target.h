#pragma once
// The upgrade family's log target and the form optional values take in its lines.
#include <optional>
#include <string>

#include "base/log.h"

namespace tw::commands::upgrade {

inline constexpr log::Target kUpgradeLog{"tidewick_app_lib::commands::cli_upgrade"};

// None, or Some("text") with the text escaped, so a value read from a file
// cannot break the log line.
std::string log_optional(const std::optional<std::string>& value);

}  // namespace tw::commands::upgrade
