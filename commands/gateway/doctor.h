#pragma once
// The platform's doctor for the front end: `run_doctor` turns the
// diagnosis's box-drawn report into a list of checks, `run_doctor_fix` runs
// the repair; both stream the tool's output to the progress log.
#include <string>
#include <string_view>
#include <vector>

#include "base/command_table.h"
#include "base/json.h"

namespace tw::commands::gateway {

struct DoctorCheck {
  std::string check;    // the section's title ("doctor" for the fallback item)
  std::string status;   // "pass", "warn" or "fail"
  std::string message;  // the section's first telling line, at most 120 bytes
};

// {"check", "status", "message"} in that order.
json::Record to_record(const DoctorCheck& c);

// Verdict and message of one report section.
DoctorCheck summarize_doctor_lines(std::string_view title, const std::vector<std::string>& lines);

// The report's sections ("◇ Title ───╮" headers, "│ ..." content lines), in
// output order; empty when the text holds no header.
std::vector<DoctorCheck> parse_doctor_sections(std::string_view text);

// Adds `run_doctor` and `run_doctor_fix`.
void add_doctor_commands(cmd::CommandTable& table);

}  // namespace tw::commands::gateway
