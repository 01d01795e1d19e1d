#pragma once
// The log target of the channel and plug-in commands, and the pair of lines
// the commands that change the platform write around their run.
#include <string>
#include <string_view>

#include "base/log.h"

namespace tw::commands::channels {

inline constexpr log::Target kLog{"tidewick_app_lib::commands::channels_mgmt"};
inline constexpr log::Target kUnionIdLog{"tidewick_app_lib::commands::channel"};

// Info "[channels] <command>: <subject>" before `run`, and Error
// "[channels] <command> '<subject>' 失败: <error>" when it fails.
template <typename Run>
auto logged_run(std::string_view command, const std::string& subject, const Run& run) {
  kLog.info("[channels] {}: {}", command, subject);
  auto result = run();
  if (!result) kLog.error("[channels] {} '{}' 失败: {}", command, subject, result.error());
  return result;
}

}  // namespace tw::commands::channels
