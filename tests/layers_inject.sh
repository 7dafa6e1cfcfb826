#!/usr/bin/env bash
# layers_inject.sh — layers.sh refuses what it is there to refuse: on a copy of the sources it
# passes, and with an include of engine/poly written into one file of engine/fastpoly (each form
# the check knows), or an SDL header into a code body, it fails naming that file.
# Usage: bash layers_inject.sh <demo exe> <build dir>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$here/../engine" "$here/../platform" "$copy/"
demo=$1 build=$2
layers() { LAYERS_ROOT="$copy" bash "$here/layers.sh" "$demo" "$build" 2>&1; }

out=$(layers) || { echo "layers_inject: the unchanged copy fails: $out" >&2; exit 1; }

bad=0
check() {  # file, line to add
  local file=$copy/$1
  cp "$file" "$file.orig"
  printf '%s\n' "$2" >>"$file"
  if out=$(layers); then
    echo "layers_inject: '$2' in $1 passed the check" >&2
    bad=1
  elif ! grep -qF "$1" <<<"$out"; then
    echo "layers_inject: '$2' in $1 failed without naming the file: $out" >&2
    bad=1
  fi
  mv "$file.orig" "$file"
}
check engine/fastpoly/fastflat.cpp '#include "engine/poly/poly.h"'
check engine/fastpoly/slopes.h '  #  include "engine/poly/walk.h"'
check engine/fastpoly/quadlanes.inc '#include "../poly/poly_internal.h"'
check engine/fastpoly/slopes_wide.inc '#include <SDL2/SDL.h>'
[ "$bad" = 0 ] && echo "layers_inject: every injected include fails the check"
exit "$bad"
