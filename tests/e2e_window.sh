#!/usr/bin/env bash
# e2e_window.sh — the demo in a real X window under Xvfb: real key presses through xdotool,
# the window's picture checked against headless dumps through the DAC, Escape ends it with 0,
# and SIGTERM ends it with 143 while the lit-model scene waits for a key's release.
# Usage: bash e2e_window.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
name=e2e_window
source "$here/support/xvfb.bash"
need_tools Xvfb xdotool xwd xwdtopnm pngtopnm pnmtoplainpnm awk
enter_workdir "$build"

# The scene whose light the cursor keys move; any scene that draws will do until it exists.
scene=""
for s in bump frustum; do
  rm -rf probe && "$demo" --headless --scene "$s" --frames 3 --dump probe >/dev/null
  [ -f probe/frame-00002.png ] && { scene=$s; break; }
done
[ -n "$scene" ] || fail "no scene draws anything"
key=Right script_key=right

start_xvfb 1024x768

# 320x200 shown as 4:3 at scale 2: 640x480, each row 2.4 window rows high.
start_demo --scene "$scene" --scale 2
[ "$WIDTH" = 640 ] && [ "$HEIGHT" = 480 ] || fail "window is ${WIDTH}x$HEIGHT, not 640x480"

# The screen is taken whole and the window cut from it: a window's own dump may carry a
# DirectColor map that the converter reads wrongly.
sample_window() { xwd -root -silent | xwdtopnm 2>/dev/null | to_rgb_lines 2 2.4 "$X" "$Y"; }
# Waits (boundedly) until the window shows one of the pictures whose checksums are in the
# file $1, and prints the checksum it matched.
wait_for_window() {
  local sum
  for _ in $(seq 60); do
    sum=$(sample_window | cksum)
    grep -qxF "$sum" "$1" && { echo "$sum"; return 0; }
    kill -0 "$demo_pid" 2>/dev/null || fail "demo ended early: $(cat stderr.txt)"
    sleep 0.2
  done
  return 1
}

# The references, made headless: the resting frame before any key, and every frame of a run
# with the key held from the first pass on.
"$demo" --headless --scene "$scene" --frames 4 --dump rest >/dev/null
sample_png rest/frame-00003.png | cksum > rest.sums
"$demo" --headless --scene "$scene" --frames 200 --keys "$script_key@1-199" --dump held >/dev/null
for f in held/frame-*.png; do sample_png "$f" | cksum; done | grep -vxF -f rest.sums | sort -u > held.sums
[ -s held.sums ] || fail "the $key key changes nothing in the headless run"

wait_for_window rest.sums >/dev/null || fail "the window does not show the scene's first frame through the DAC"
# Hold the key for a while: the window moves on to frames of the headless run with it held,
# whichever pass the release fell on.
xdotool keydown "$key"
sleep 0.4
xdotool keyup "$key"
wait_for_window held.sums >/dev/null || fail "the window after $key shows no frame of the headless run with $key held"

end_demo  # Escape ends the program with status 0
grep -q "^Reading 'height.raw' at [0-9A-F]*:OK$" stdout.txt || fail "unexpected console output: $(cat stdout.txt)"

# A key the lit-model scene waits to see let go, held for good: SIGTERM ends the wait and the
# run within a second, status 143, the recording complete.
for held in "kpplus@10-99999999999" "kpminus@10-99999999999" "tab@10-99999999999 --model cube"; do
  # shellcheck disable=SC2086  # the model's option goes with the key
  start_demo --scene shadow --record held.gif --keys $held
  sleep 1  # the key is down from the seventh of a second on
  kill -TERM "$demo_pid"
  status=""
  for _ in $(seq 10); do
    sleep 0.1
    kill -0 "$demo_pid" 2>/dev/null || { wait "$demo_pid" && status=0 || status=$?; break; }
  done
  [ -n "$status" ] || fail "SIGTERM did not end the wait for the release of $held within a second"
  demo_pid=""
  [ "$status" = 143 ] || fail "SIGTERM in the wait for $held: status $status, not 143: $(cat stderr.txt)"
  head -c 6 held.gif | grep -q GIF89a || fail "no complete recording after SIGTERM in the wait for $held"
  ls -A | grep -q '^\.held' && fail "a temporary is left after SIGTERM in the wait for $held"
  rm -f held.gif
  for _ in $(seq 50); do xdotool search --classname '^torulux$' >/dev/null 2>&1 || break; sleep 0.1; done
done
echo "e2e_window: $scene scene shown, $key moved it, Escape ended it with 0; SIGTERM ended release waits" >&2
