#pragma once
// `send_ga4_event`: one batch of analytics events, composed by the front end,
// posted unchanged to the GA4 Measurement Protocol's collect endpoint. The
// answer's status is the result; its body is never read. The measurement id
// and API secret live only for the call and never reach a log or error text.
#include <chrono>
#include <cstdint>
#include <string>

#include "base/command_table.h"
#include "base/result.h"

namespace tw::commands::telemetry {

// The collect endpoint and the limit of one exchange (up to the answer's
// head). The program's values are the build setting of config/edition.h and 10 s.
struct Ga4Service {
  std::string collect_url;
  std::chrono::milliseconds limit{10000};
  static Ga4Service from_edition();
};

Result<std::uint16_t> send_ga4_event(const std::string& measurement_id,
                                     const std::string& api_secret, const std::string& payload,
                                     const Ga4Service& service = Ga4Service::from_edition());

void register_ga4_commands(cmd::CommandTable& table);

}  // namespace tw::commands::telemetry
