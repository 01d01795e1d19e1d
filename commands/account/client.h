#pragma once
// The account service's JSON API: the signed-in account's base information
// and this machine's device record. Each call builds its own client, sends
// one POST and keeps nothing.
#include <chrono>
#include <optional>
#include <string>

#include "base/http.h"
#include "base/result.h"
#include "commands/account/records.h"

namespace tw::commands::account {

// 10 s to connect, 30 s for the whole request; "Tidewick/<version>" as agent.
struct PassportClient {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{30'000};
  std::string user_agent;
};
PassportClient passport_http_client();

// `base` is the service's base address (account_service_base() in the program).
Result<UserBaseInfo> get_base_info(const PassportClient& client, const std::string& base,
                                   const std::string& pcid, const std::string& user_token);
Result<DeviceInfo> get_client_device_id(const PassportClient& client, const std::string& base,
                                        const std::string& pcid,
                                        const std::optional<std::string>& user_token);

}  // namespace tw::commands::account
