#!/usr/bin/env bash
# make-images.sh — regenerates docs/images/mode-<n>.png: one frame of the lit-model scene in each
# of its seven fill modes, written by the demo itself in headless mode (320x200 indexed PNGs).
# Usage: docs/make-images.sh [build directory]   (default: build; it holds demo and height.raw)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
tmp=$(mktemp -d)
# Each picture is copied into a folder of the script's own beside the pictures (mktemp: a name no
# one can guess), then renamed into place once whole.
stage=$(mktemp -d "$here/images/.stage.XXXXXX")
trap 'rm -rf -- "$tmp" "$stage"' EXIT

for mode in 0 1 2 3 4 5 6; do
  # Step to the mode (each press's release wait takes a tick), then turn the light up and to
  # the left a little so the lighting is not head-on.
  keys="left@30-37,up@30-34"
  for ((i = 0; i < mode; i++)); do keys+=",kpplus@$((2 + 2 * i))"; done
  (cd "$build" && ./demo --scene shadow --headless --frames 60 --keys "$keys" --dump "$tmp/$mode" >/dev/null)
  cp "$tmp/$mode/frame-00059.png" "$stage/mode-$mode.png"
  mv -fT "$stage/mode-$mode.png" "$here/images/mode-$mode.png"
done
echo "wrote $here/images/mode-{0..6}.png"
