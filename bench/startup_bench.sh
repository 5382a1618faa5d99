#!/usr/bin/env bash
# Start-up to the main window against the same binary serving bare pages, under Xvfb.
set -euo pipefail
build=${1:-build}
runs=${VELMORA_STARTUP_RUNS:-7}
if ! command -v Xvfb >/dev/null; then
  echo "skipped: Xvfb is not installed"
  exit 0
fi
work=$(mktemp -d /tmp/velmora-startup-bench-XXXXXX)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
here=$(dirname "$0")
"$build/bench/velmora_startup_timer" "$build/src/velmora" "$here/startup_pages" "$work" "$runs"
# The floor of any main page that waits for the catalogue: one that only reads and parses its files.
dist="$here/../web/dist"
if [[ -f "$dist/catalog.json" ]]; then
  cp -r "$here/startup_floor_pages" "$work/floor"
  cp "$dist/catalog.json" "$dist/local-props.json" "$work/floor/"
  "$build/bench/velmora_startup_timer" "$build/src/velmora" "$work/floor" "$work" "$runs" "catalogue-only page"
fi
