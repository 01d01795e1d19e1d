#pragma once
// What every request to the maker's account service carries: its base
// address, the program's id there, the version and the product name.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/log.h"

namespace tw::commands::account {

inline constexpr log::Target kMemberLog{"tidewick_app_lib::commands::member"};

// The program's id at the account service.
inline constexpr std::int64_t kAppId = 701;
// "Tidewick" followed by the words for deployment assistant.
inline constexpr std::string_view kProductName = "Tidewick部署助手";

// The service's base address (scheme, host, "/apiv2"); request paths and the
// login page are appended to it. Defined on its own in service_base.cpp, the
// one place that reads the build setting.
std::string account_service_base();

// "scheme://host[:port]" of `url`, lower-cased; empty when it has none.
std::string origin_of(std::string_view url);

}  // namespace tw::commands::account
