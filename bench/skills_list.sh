#!/usr/bin/env bash
# The skills page's list view at 10,000 results against its grid view, in
# Debian's Chromium against the fake bridge (frontend/page-tests/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/frontend"
npx vitest run --config vitest.bench.config.ts --reporter=dot --silent=false 2>&1 |
  grep -E '^skills list view' || { echo "skills list figures not measured"; exit 1; }
