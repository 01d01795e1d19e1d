#pragma once
// What the telemetry tests share: the program's log caught in a temporary
// folder so a test can read the lines its calls left, and no proxy of the
// environment between the calls and the stand-in services.
#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/env_guard.h"
#include "tests/fakes/log_capture.h"

namespace tw::telemetry_testing {

class LoggedTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logs_.ok()); }
  std::string log_text() { return logs_.text(); }
  bool logged(const std::string& fragment) {
    return log_text().find(fragment) != std::string::npos;
  }
  // What was logged since the previous call.
  std::string new_log() { return logs_.new_text(); }

 private:
  fakes::LogCapture logs_;
  fakes::EnvGuard no_proxy_lower_{"no_proxy", "*"};
  fakes::EnvGuard no_proxy_upper_{"NO_PROXY", "*"};
};

}  // namespace tw::telemetry_testing
