#!/usr/bin/env bash
# run.sh — installs what is missing, builds, and starts the demo in the build directory
# (which holds the generated height.raw). Arguments go to the demo, e.g. --scene bump.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" >&2
cd build

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ -n "${SDL_VIDEODRIVER:-}" ]; then
  exec ./demo "$@"
fi

# No display here.
# TODO: run headless and record the attract-mode GIF instead, then say where it is.
exec ./demo "$@"
