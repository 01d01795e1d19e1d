#pragma once
// Event reports to the maker's report service (`send_pulsenote`): one signed
// JSON body per call, posted to "<base>/api/<endpoint>"; the service's answer
// is an integer the caller judges (1 is success to the front end).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/result.h"

namespace tw::commands::telemetry {

// The report's fields as the caller gives them.
struct ReportFields {
  std::string endpoint;
  std::string v;       // product version, used unchanged
  std::int32_t a = 0;  // application id
  std::int32_t u = 0;  // distribution-channel id
  std::string p;       // machine identifier
  std::int32_t m = 0;  // event code
};

// Where reports go and how long one may take. The program's values are the
// build setting of config/edition.h and 8 s.
struct ReportService {
  std::string base_url;
  std::chrono::milliseconds limit{8000};
  static ReportService from_edition();
};

// The signature: characters 8 to 23 of the lower-case MD5 of a, p, v and m
// joined without separators (a and m in decimal).
std::string compute_report_k(std::int32_t a, std::string_view p, std::string_view v,
                             std::int32_t m);

// The compact body {"a":..,"k":"..","m":..,"p":"..","u":..,"v":".."}.
std::string report_body(const ReportFields& fields);

// The answer trimmed of white space as a signed 32-bit decimal integer (an
// optional sign, then ASCII digits only); nullopt otherwise.
std::optional<std::int32_t> parse_report_answer(std::string_view answer);

// `send_pulsenote`: the service's answer; a negative one is logged and
// still returned.
Result<std::int32_t> send_report(const ReportFields& fields,
                                 const ReportService& service = ReportService::from_edition());

void register_event_report_commands(cmd::CommandTable& table);

}  // namespace tw::commands::telemetry
