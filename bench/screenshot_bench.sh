#!/usr/bin/env bash
# A 2560×1440 screenshot of the demo knife in the real program (needs Xvfb and WebKitWebDriver).
set -euo pipefail
build=${1:-build}
if ! command -v Xvfb >/dev/null || ! command -v WebKitWebDriver >/dev/null; then
  echo "skipped: Xvfb or WebKitWebDriver is not installed"
  exit 0
fi
exec python3 "$(dirname "$0")/screenshot_bench.py" "$build/src/velmora" "$build/tools/fake-game/velmora-fake-game"
