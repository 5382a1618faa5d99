#!/usr/bin/env bash
# Installs the Debian packages and npm packages that are missing; quiet when everything is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

packages=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  packages+=("$pkg")
done < "$root/tools/setup/debian-packages.txt"

# One query for the whole list keeps a no-op `make run` quick; "ii" marks an installed package.
declare -A installed=()
while read -r state name; do
  [[ "$state" == ii ]] && installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null)
missing=()
for pkg in "${packages[@]}"; do
  [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
done

# node and npm may come from outside Debian on a developer's machine; only install them if absent.
filtered=()
for pkg in "${missing[@]}"; do
  case "$pkg" in
    nodejs) command -v node >/dev/null || filtered+=("$pkg") ;;
    npm) command -v npm >/dev/null || filtered+=("$pkg") ;;
    *) filtered+=("$pkg") ;;
  esac
done

if ((${#filtered[@]})); then
  echo "Installing Debian packages: ${filtered[*]}"
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null
fi

# Each npm project installs from its lock file; the stamp keeps repeated runs quiet. The projects
# install side by side (mostly waiting on downloads); any failure fails the set-up.
installs=()
for dir in "$root"/web "$root"/data "$root"/tools; do
  [[ -f "$dir/package-lock.json" ]] || continue
  stamp="$dir/node_modules/.velmora-installed"
  if [[ ! -f "$stamp" || "$dir/package-lock.json" -nt "$stamp" ]]; then
    echo "Installing npm packages in ${dir#$root/}"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error && touch "$stamp") &
    installs+=($!)
  fi
done
failed=0
for pid in "${installs[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
