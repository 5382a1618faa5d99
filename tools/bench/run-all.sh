#!/usr/bin/env bash
# Runs every benchmark executable the build produced; each prints its figures and ratios.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
ran=0
for exe in "$build"/bench/velmora_bench_*; do
  [[ -x "$exe" ]] || continue
  echo "== ${exe##*/}"
  "$exe"
  ran=1
done
root=$(cd "$(dirname "$0")/../.." && pwd)
for script in "$root"/bench/*.sh; do
  echo "== ${script##*/}"
  "$script" "$build"
  ran=1
done
# The front-end's own benches run in headless Chromium.
if [[ -d "$root/web/node_modules" ]]; then
  echo "== web"
  (cd "$root/web" && npm run bench --silent)
  ran=1
fi
((ran)) || echo "no benchmarks built yet"
