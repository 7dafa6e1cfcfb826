#!/usr/bin/env bash
# make-model-images.sh — regenerates docs/images/model-<name>-<mode>.png: each built-in model of
# the lit-model scene (--model) in the flat, Gouraud, texture and bump modes, one frame each,
# written by the demo itself in headless mode (320x200 indexed PNGs).
# Usage: docs/make-model-images.sh [build directory]   (default: build; it holds demo and height.raw)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
tmp=$(mktemp -d)
# Each picture is copied into a folder of the script's own beside the pictures (mktemp: a name no
# one can guess), then renamed into place once whole.
stage=$(mktemp -d "$here/images/.stage.XXXXXX")
trap 'rm -rf -- "$tmp" "$stage"' EXIT

for model in torus cube face qorm duck; do
  for mode in 0 1 3 5; do
    # The light turned up and to the left a little so that it does not fall head-on.
    (cd "$build" && ./demo --model "$model" --mode "$mode" --headless --frames 60 --keys "left@30-37,up@30-34" \
      --dump "$tmp/$model-$mode" >/dev/null)
    cp "$tmp/$model-$mode/frame-00059.png" "$stage/model-$model-$mode.png"
    mv -fT "$stage/model-$model-$mode.png" "$here/images/model-$model-$mode.png"
  done
done
echo "wrote $here/images/model-{torus,cube,face,qorm,duck}-{0,1,3,5}.png"
