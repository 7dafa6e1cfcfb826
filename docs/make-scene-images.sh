#!/usr/bin/env bash
# make-scene-images.sh — makes the README's pictures with the demo itself: one frame of each
# scene (docs/images/scene-*.png, from --dump) and the attract-mode GIF (scripts/attract.sh).
# Usage: docs/make-scene-images.sh [BUILD_DIR]   (default: build/, with demo and gifcat built)
set -euo pipefail

. "$(dirname "$0")/image-stage.sh"

# scene, passes, key script: the picture is the last frame presented.
shot() {
  (cd "$build" && ./demo --scene "$1" --headless --frames "$2" --keys "$3" --dump "$work/$1" >/dev/null)
  cp "$work/$1/$(printf 'frame-%05d.png' $(($2 - 1)))" "$stage/scene-$1.png"
  mv -fT "$stage/scene-$1.png" "$images/scene-$1.png"
}
shot shadow 80 "kpplus@10,right@0-13,up@0-7"
shot bump 24 "left@0-5,up@0-3"
shot bsp 120 "down@0-119,right@0-35"
shot frustum 40 "right@0-29"

"$root/scripts/attract.sh" "$images/attract.gif" "$build" >/dev/null
ls -l "$images"/scene-*.png "$images/attract.gif"
