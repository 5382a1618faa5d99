#!/usr/bin/env bash
# Fails when a fuzz target links a project library built without coverage counters: libFuzzer
# would then only see the target's own file and mutate blind. Libraries are found by their name
# (libvelmora_*.a) among each target's link inputs, so renamed or added libraries are covered.
set -euo pipefail
build=${1:-build-fuzz}

if [[ -z "$(find "$build" -name 'libvelmora_*.a' -print -quit)" ]]; then
  echo "check-coverage: no libvelmora_*.a under $build" >&2
  exit 1
fi

declare -A users=()
targets=0
for exe in "$build"/fuzz/*; do
  [[ -f "$exe" && -x "$exe" ]] || continue
  targets=$((targets + 1))
  name=${exe##*/}
  # The link edge lists every library the target links as an implicit input ("| path").
  for lib in $(ninja -C "$build" -t query "fuzz/$name" |
               sed -nE 's/^ +\| +((.*\/)?libvelmora_[^/]*\.a)$/\1/p' | sort -u); do
    users[$lib]+=" $name"
  done
done
if ((targets == 0)); then
  echo "check-coverage: no fuzz targets in $build/fuzz" >&2
  exit 1
fi

failed=0
for lib in "${!users[@]}"; do
  sections=$(readelf -SW "$build/$lib")
  if ! grep -qE '__sancov_(guards|cntrs)' <<<"$sections"; then
    echo "check-coverage: $lib has no __sancov_guards/__sancov_cntrs sections (not built with" \
      "-fsanitize=fuzzer-no-link); linked by:${users[$lib]}" >&2
    failed=1
  fi
done
exit $failed
