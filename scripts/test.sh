#!/usr/bin/env bash
# One command for a newcomer: installs every dependency, builds, runs all tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The Node.js archive the first-day end-to-end tests deploy (cached).
"$root/scripts/fetch-test-node.sh" >/dev/null
# Line tables are all a failing test's backtrace needs: full debug information
# costs about a third more compile time, and the optimisation level (which the
# warnings depend on) stays the build type's.
debug_flags="-O2 -g1 -DNDEBUG"
"$root/scripts/build.sh" -DTW_BUILD_TESTS=ON -DTW_BUILD_BENCH=ON -DTW_BUILD_SHELL=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$debug_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$debug_flags"
source "$root/scripts/env.sh"
build="${TW_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 900
