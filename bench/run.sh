#!/usr/bin/env bash
# The benchmark suite: each figure measured against its reference in the
# same run and printed as a ratio (ours / reference), under the conditions
# printed first. One program per figure; they are never part of CTest.
#   bash bench/run.sh             every figure
#   bash bench/run.sh child asset only the figures whose program's name holds one of the words
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/env.sh"
build="${TW_BUILD_DIR:-$root/build}"
bench="$build/bench"

# One command per figure, in the order they are printed (split on blanks).
figures=(
  "python3 $root/bench/window_bench.py --program $build/app/tidewick-tool --bare $bench/bare_webview --sampler $bench/frame_sampler --page $build/platform/shell/frontend-dist"
  "python3 $root/bench/screens_bench.py --program $build/app/tidewick-tool --bare $bench/bare_webview"
  "bash $root/bench/skills_list.sh"
  "$bench/child_wait_bench"
  "$bench/asset_serve_bench"
  "python3 $root/bench/bridge_bench.py --program $build/app/tidewick-tool --bridge-app $bench/bridge_app --bare $bench/bare_bridge"
  "$bench/download_bench"
  "$bench/archive_bench"
  "$bench/snapshot_bench"
  "$bench/config_bench"
)

log="$build/bench-build.log"
mkdir -p "$build"
echo "building (log: $log)..."
if ! bash "$root/scripts/build.sh" -DTW_BUILD_TESTS=ON -DTW_BUILD_BENCH=ON -DTW_BUILD_SHELL=ON \
  >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "build failed"
  exit 1
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "== conditions"
echo "cpu:        ${cpu:-unknown} ($(uname -m))"
echo "cores:      $(nproc) usable of $(getconf _NPROCESSORS_ONLN) online; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "webkitgtk:  $(pkg-config --modversion webkit2gtk-4.1 2>/dev/null || echo none)"
echo "kernel:     $(uname -r)"
echo "== figures (ratio = ours / reference; lower is better)"

status=0
for figure in "${figures[@]}"; do
  if (($#)); then
    # The program's name only: the build's path may hold any of the words.
    program=${figure#python3 }
    program=${program#bash }
    program=$(basename "${program%% *}")
    wanted=0
    for word in "$@"; do [[ $program == *"$word"* ]] && wanted=1; done
    ((wanted)) || continue
  fi
  # shellcheck disable=SC2086 # a figure's command is split on blanks on purpose
  if ! $figure; then
    echo "failed: $figure"
    status=1
  fi
done
exit $status
