#!/usr/bin/env bash
# attract.sh — records the attract mode without a display: the four scenes headless, played by
# the key scripts in data/attract/, joined into one animated GIF.
# Usage: scripts/attract.sh [OUT.gif] [BUILD_DIR]   (defaults: attract.gif here, build/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-attract.gif}
build=${2:-$root/build}
case $out in /*) ;; *) out=$PWD/$out ;; esac
if [ ! -d "$build" ]; then
  echo "attract.sh: no build directory $build; build the project first (scripts/run.sh does)" >&2
  exit 1
fi
build=$(cd "$build" && pwd)

for tool in demo gifcat; do
  if [ ! -x "$build/$tool" ]; then
    echo "attract.sh: $build/$tool is missing; build the project first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A key file holds one script item a line, '#' comments and a "frames N" line.
keys_of() { sed 's/#.*//' "$1" | awk '$1 != "frames" && NF { printf "%s%s", sep, $1; sep = "," }'; }
frames_of() { sed 's/#.*//' "$1" | awk '$1 == "frames" { print $2 }'; }

parts=()
for scene in shadow bump bsp frustum; do
  file=$root/data/attract/$scene.keys
  # The demo reads height.raw from its working directory; its console line is not for this user.
  (cd "$build" && ./demo --scene "$scene" --headless --frames "$(frames_of "$file")" \
      --keys "$(keys_of "$file")" --record "$work/$scene.gif" >/dev/null)
  parts+=("$work/$scene.gif")
done
"$build/gifcat" "$out" "${parts[@]}"

echo "No display here: recorded the attract mode (about 20 seconds) to $out"
echo "To run the demo in a window instead, use a machine with a display: scripts/run.sh, or cd $build && ./demo"
