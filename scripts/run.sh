#!/usr/bin/env bash
# One command for a newcomer: installs every dependency, builds, starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF -DTW_BUILD_SHELL=ON
source "$root/scripts/env.sh"
exec "${TW_BUILD_DIR:-$root/build}/app/tidewick-tool" "$@"
