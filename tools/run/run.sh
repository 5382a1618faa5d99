#!/bin/sh
# `make run`: starts the program as a user would when a Counter-Strike 2 installation is found
# (the choice saved in the program's settings, or the Steam search); otherwise a demo on the
# synthetic installation of velmora-fake-game, with a home, settings, data folder and runtime folder
# of its own, all under the build folder (VELMORA_DEMO_DIR, default BUILD_DIR/demo).
#
# usage: tools/run/run.sh BUILD_DIR [PROGRAM ARGUMENT]...
set -eu

build=$(cd "$1" && pwd)
shift
program="$build/src/velmora"
ipc="$build/tools/ipc/velmora-ipc"
fake_game="$build/tools/fake-game/velmora-fake-game"

# The program's own answer to "steam_assets": null when nothing is found. It only reads.
if found=$("$ipc" steam_assets 2>/dev/null) && [ "$found" != null ]; then
  exec "$program" "$@"
fi

demo=${VELMORA_DEMO_DIR:-$build/demo}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
game="$demo/game"
home="$demo/home"
marker="$game/.velmora-demo-complete"

echo "Velmora demo on synthetic game files (no Counter-Strike 2 installation was found through Steam; its settings and data stay in $demo). To run on a real installation, install CS2 through Steam and run make run again, or start $program and choose the game folder in Settings."

# The installation is written once per fake-game build and resource list; the marker, written
# last, holds their digest. A folder without it (half-written) or with another one is rewritten.
resources="$build/data/generated/resources.txt"
if [ -f "$resources" ]; then
  stamp=$(cat "$fake_game" "$resources" | sha256sum | cut -d' ' -f1)
else
  stamp=$(sha256sum < "$fake_game" | cut -d' ' -f1)
fi

# Steam's usual layout: ~/.steam/steam links to the Steam root that holds the library.
mkdir -p "$home/.steam"
ln -sfn "$game/.local/share/Steam" "$home/.steam/steam"

demo_finds_game() {
  answer=$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" "$ipc" steam_assets 2>/dev/null) && [ "$answer" != null ]
}

if [ "$(cat "$marker" 2>/dev/null)" != "$stamp" ] || ! demo_finds_game; then
  rm -rf "$demo"/game.stage-*
  stage="$demo/game.stage-$$"
  mkdir "$stage"
  "$fake_game" --full "$stage" >/dev/null
  printf '%s\n' "$stamp" > "$stage/.velmora-demo-complete"
  rm -rf "$game"
  mv "$stage" "$game"
fi

# X11 finds its cookie in the real home unless told where it is.
if [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
# The runtime folder holds the single-instance socket; a folder of the demo's own keeps a running
# copy of the real program apart. The display and session bus stay reachable by absolute address.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  case "${WAYLAND_DISPLAY:-}" in
    "" | /*) ;;
    *) export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ;;
  esac
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  fi
fi
mkdir -p -m 0700 "$demo/run"
chmod 0700 "$demo/run"
export XDG_RUNTIME_DIR="$demo/run"
export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME
# Desktop settings that GTK would write (a file chooser's) stay in memory.
export GSETTINGS_BACKEND=memory

exec "$program" --first-model-source=local "$@"
