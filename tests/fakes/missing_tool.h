#pragma once
// A test that needs a tool this machine lacks: skipped where tools may be
// missing, failed under CI=true, where the set-up script installs them all
// and a skip would hide that the test never ran.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tw::fakes {

inline bool running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace tw::fakes

// Ends the current test: a failure under CI=true, a skip elsewhere.
#define TW_MISSING_TOOL(what)                       \
  do {                                              \
    if (::tw::fakes::running_in_ci()) {             \
      GTEST_FAIL() << "missing under CI: " << what; \
    } else {                                        \
      GTEST_SKIP() << "missing: " << what;          \
    }                                               \
  } while (false)
