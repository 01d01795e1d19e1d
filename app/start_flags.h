#pragma once
// The four start flags, read once by the set-up step and readable from any
// thread afterwards.
#include <atomic>
#include <string>
#include <vector>

namespace tw::app {

struct StartFlagValues {
  bool skip_npm_install = false;
  bool skip_doctor_fix = false;
  bool ga4_debug = false;
  bool minimized = false;
  bool operator==(const StartFlagValues&) const = default;
};

// Exact, case-sensitive matches of whole arguments, anywhere in the list
// (the program's path included).
StartFlagValues parse_start_flags(const std::vector<std::string>& args);

struct StartFlags {
  std::atomic<bool> skip_npm_install{false};
  std::atomic<bool> skip_doctor_fix{false};
  std::atomic<bool> ga4_debug{false};
};

StartFlags& start_flags();

}  // namespace tw::app
