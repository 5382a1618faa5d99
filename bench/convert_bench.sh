#!/usr/bin/env bash
# The Blender conversion script and its COLLADA adjustment against their bare peers.
set -euo pipefail
if ! command -v blender >/dev/null; then
  echo "skipped: Blender is not installed"
  exit 0
fi
exec /usr/bin/python3 -W ignore::FutureWarning "$(dirname "$0")/convert_bench.py" "$@"
