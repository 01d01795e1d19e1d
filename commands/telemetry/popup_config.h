#pragma once
// `fetch_popup_config`: fetches the remote configuration document from the
// address the front end builds and returns its body as text, unparsed. The
// front end parses it and falls back to its own cached copy on any error.
#include <chrono>
#include <cstdint>
#include <string>

#include "base/command_table.h"
#include "base/result.h"

namespace tw::commands::telemetry {

// The limits of one fetch; the defaults are the program's.
struct PopupFetchLimits {
  std::chrono::milliseconds total{10000};  // connecting until the body is read
  long max_redirects = 10;
  std::uint64_t max_body_bytes = 4 * 1024 * 1024;
};

Result<std::string> fetch_popup_config(const std::string& url,
                                       const PopupFetchLimits& limits = PopupFetchLimits{});

void register_popup_config_commands(cmd::CommandTable& table);

}  // namespace tw::commands::telemetry
