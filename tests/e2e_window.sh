#!/usr/bin/env bash
# e2e_window.sh — the demo in a real X window under Xvfb: real key presses through xdotool,
# the window's picture checked against headless dumps through the DAC, Escape ends it with 0.
# Usage: bash e2e_window.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
fail() { echo "e2e_window: $*" >&2; exit 1; }
for tool in Xvfb xdotool xwd xwdtopnm pngtopnm pnmtoplainpnm awk; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/deps.sh installs it)"
done
[ -f "$build/height.raw" ] || fail "no height.raw in $build"

work=$(mktemp -d)
xvfb_pid="" demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then echo "e2e_window: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
cp "$build/height.raw" "$work/"
cd "$work"

# The scene whose light the cursor keys move; any scene that draws will do until it exists.
scene=""
for s in bump frustum; do
  rm -rf probe && "$demo" --headless --scene "$s" --frames 3 --dump probe >/dev/null
  [ -f probe/frame-00002.png ] && { scene=$s; break; }
done
[ -n "$scene" ] || fail "no scene draws anything"
key=Right script_key=right

# A display of our own: the server takes a free number itself and writes it to the file
# once it accepts connections. A server that another one was just leaving can lose its socket
# file to the leaver (which closes its listeners, then unlinks the path the newcomer now holds);
# clients other than xdotool then cannot reach it. So the file is checked once things settle,
# and a server without it is replaced.
start_xvfb() {
  : >display.txt
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display.txt >xvfb.log 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s display.txt ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended at start: $(tail -3 xvfb.log)"
    sleep 0.1
  done
  [ -s display.txt ] || fail "Xvfb did not say its display within 10 s"
  export DISPLAY=":$(head -1 display.txt)"
  sleep 0.5
  [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && xdotool getdisplaygeometry >/dev/null 2>&1
}
for attempt in 1 2 3 4 5; do
  start_xvfb && break
  echo "e2e_window: Xvfb on $DISPLAY lost its socket or does not answer; starting another (attempt $attempt)" >&2
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || fail "no usable Xvfb after 5 attempts"

# 320x200 shown as 4:3 at scale 2: 640x480, each row 2.4 window rows high.
# Under the leak checker, what the window's system libraries keep till exit is theirs (full
# stacks, so that frames inside unloaded GL drivers still lead to the library that called them).
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0" \
LSAN_OPTIONS="suppressions=$here/lsan-window.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
  "$demo" --scene "$scene" --scale 2 >stdout.txt 2>stderr.txt &
demo_pid=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --name '^demo$' 2>/dev/null | head -1) && [ -n "$win" ] && break
  kill -0 "$demo_pid" 2>/dev/null || fail "demo ended early: $(cat stderr.txt)"
  sleep 0.1
done
[ -n "$win" ] || fail "no demo window appeared"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 640 ] && [ "$HEIGHT" = 480 ] || fail "window is ${WIDTH}x$HEIGHT, not 640x480"
xdotool mousemove $((X + 320)) $((Y + 240))  # no window manager: the keyboard follows the pointer

# Pictures as one "r g b" line per frame pixel in 8 bits: the window's sampled at each frame
# pixel's centre (each frame row is 2.4 window rows high), a dump's through its PLTE.
to_rgb_lines() {  # <scale x> <scale y> [<left> <top>], a PNM on standard input
  pnmtoplainpnm | awk -v sx="$1" -v sy="$2" -v ox="${3:-0}" -v oy="${4:-0}" '
    NR == 1 { next } NR == 2 { w = $1; next } NR == 3 { max = $1; next }
    { for (i = 1; i <= NF; i++) v[n++] = $i }
    END { for (y = 0; y < 200; y++) { r = oy + int((y + 0.5) * sy)
            for (x = 0; x < 320; x++) { o = (r * w + ox + int((x + 0.5) * sx)) * 3
              printf "%d %d %d\n", v[o] * 255 / max + 0.5, v[o + 1] * 255 / max + 0.5, v[o + 2] * 255 / max + 0.5 } } }'
}
# The screen is taken whole and the window cut from it: a window's own dump may carry a
# DirectColor map that the converter reads wrongly.
sample_window() { xwd -root -silent | xwdtopnm 2>/dev/null | to_rgb_lines 2 2.4 "$X" "$Y"; }
sample_png() { pngtopnm "$1" | to_rgb_lines 1 1; }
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

# Escape ends the program with status 0.
xdotool key Escape
status=""
for _ in $(seq 100); do
  kill -0 "$demo_pid" 2>/dev/null || { wait "$demo_pid" && status=0 || status=$?; break; }
  sleep 0.1
done
demo_pid_done=$demo_pid
demo_pid=""
[ -n "$status" ] || { kill "$demo_pid_done" 2>/dev/null; fail "Escape did not end the demo"; }
[ "$status" = 0 ] || fail "demo ended with status $status after Escape: $(cat stderr.txt)"
grep -q "^Reading 'height.raw' at [0-9A-F]*:OK$" stdout.txt || fail "unexpected console output: $(cat stdout.txt)"
echo "e2e_window: $scene scene shown, $key moved it, Escape ended it with 0" >&2
