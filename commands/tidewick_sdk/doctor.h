#pragma once
// The platform's doctor, which can hang on a blocked system command, run
// with a time limit: the check for at most 30 s, the repair for at most 120 s.
// Blocking; run on the blocking pool.
#include <chrono>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace tw::sdk {

inline constexpr std::chrono::seconds kDoctorCheckLimit{30};
inline constexpr std::chrono::seconds kDoctorFixLimit{120};

// A finished run, whatever its exit code (judging it is the caller's).
struct DoctorOutput {
  std::int32_t exit_code = 0;  // -1 when the tool was ended by a signal
  std::string stdout_bytes;    // undecoded
  std::string stderr_bytes;
};

// "doctor --non-interactive". Errors: "Failed to spawn tidewick doctor: …",
// "Failed to wait for tidewick doctor: …", or the time-out text (the child's
// process group is killed and its output discarded).
Result<DoctorOutput> doctor_check(std::chrono::seconds limit = kDoctorCheckLimit);

// "doctor --fix --non-interactive", the same with the "--fix" texts.
Result<DoctorOutput> doctor_fix(std::chrono::seconds limit = kDoctorFixLimit);

}  // namespace tw::sdk
