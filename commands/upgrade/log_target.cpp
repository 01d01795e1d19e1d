/*
 * Writes optional text in fmt's debug form: 1.2.3 becomes Some("1.2.3").
 */
#include "commands/upgrade/log_target.h"

#include <fmt/format.h>

namespace tw::commands::upgrade {

std::string log_optional(const std::optional<std::string>& value) {
  return value ? fmt::format("Some({:?})", *value) : std::string("None");
}

}  // namespace tw::commands::upgrade
