#!/usr/bin/env bash
# One command for a newcomer: installs every dependency, builds, runs all tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The Node.js archive the first-day end-to-end tests deploy (cached).
"$root/scripts/fetch-test-node.sh" >/dev/null
"$root/scripts/build.sh" -DTW_BUILD_TESTS=ON -DTW_BUILD_BENCH=ON -DTW_BUILD_SHELL=ON
source "$root/scripts/env.sh"
build="${TW_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 900
