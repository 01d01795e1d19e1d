#!/usr/bin/env bash
# Configures and builds into build/ (pass extra CMake options as arguments).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/env.sh"
build="${TW_BUILD_DIR:-$root/build}"
werror=OFF
[[ ${CI:-} == true ]] && werror=ON
# A compiler cache, when the machine has one, makes rebuilds after a switch of
# branch or of the warning flags cheap.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_WERROR="$werror" "${launcher[@]}" "$@"
cmake --build "$build" -j"$(nproc)"
