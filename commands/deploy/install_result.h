#pragma once
// The reply of the Node.js, npm and snapshot installs.
#include <optional>
#include <string>

#include "base/json.h"

namespace tw::commands::deploy {

struct InstallResult {
  bool success = false;
  std::string path;  // always written; empty when there is none
  std::optional<std::string> error;
};

// {"success", "path", "error"} in that order; `error` is null when absent.
void to_json(json::Record& j, const InstallResult& r);

}  // namespace tw::commands::deploy
