#!/usr/bin/env bash
# run.sh — installs what building and running needs (only that, only what is missing), builds
# the demo and its tools (not the tests), and starts the demo in the build directory (which
# holds the generated height.raw). Arguments go to the demo, e.g. --scene bump.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
# A build directory that scripts/test.sh configured keeps its settings; a new one leaves the
# tests and benchmarks out, so that their packages are not needed.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF >/dev/null
fi
cmake --build build --target programs -j "$(nproc 2>/dev/null || echo 2)" >&2
cd build

# A working X11 or Wayland session, as SDL would use it.
display_available() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local sock=$WAYLAND_DISPLAY
    case $sock in /*) ;; *) sock="${XDG_RUNTIME_DIR:-/nonexistent}/$sock" ;; esac
    [ -S "$sock" ] && return 0
  fi
  [ -n "${DISPLAY:-}" ] || return 1
  local host=${DISPLAY%%:*} num=${DISPLAY#*:}
  num=${num%%.*}
  case $num in '' | *[!0-9]*) return 1 ;; esac
  if [ -z "$host" ] || [ "$host" = unix ]; then
    [ -S "/tmp/.X11-unix/X$num" ]
  else
    timeout 2 bash -c "exec 3<>/dev/tcp/$host/$((6000 + num))" 2>/dev/null
  fi
}

for arg in "$@"; do
  case $arg in --headless | --benchmark | --help | -h | --version) exec ./demo "$@" ;; esac
done

if [ -n "${SDL_VIDEODRIVER:-}" ] || display_available; then
  exec ./demo "$@"
fi

# No display here (SSH, a container, CI): record the attract mode instead.
echo "No display found: recording the attract mode headless instead of opening a window." >&2
exec ../scripts/attract.sh attract.gif .
