#!/usr/bin/env bash
# The desktop shell's IPC transport in a real window (needs Xvfb and WebKitWebDriver).
set -euo pipefail
build=${1:-build}
if ! command -v Xvfb >/dev/null || ! command -v WebKitWebDriver >/dev/null; then
  echo "skipped: Xvfb or WebKitWebDriver is not installed"
  exit 0
fi
exec python3 "$(dirname "$0")/ipc_bench.py" "$build/bench/velmora_ipc_bench_host"
