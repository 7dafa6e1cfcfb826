#!/usr/bin/env bash
# e2e_saver.sh — the screensaver under Xvfb, in a window another client made (x_window, which
# takes the window's button presses as a screensaver program does): --window-id and --saver
# draw the tour's frames there (those its dump holds, sampled from the screen), and again at the
# window's new size when it is made wider or taller, between bars; SIGTERM ends the run with 143,
# its dump finished, the window still mapped, where and as large as it was, and showing one of
# the dump's last frames. XSCREENSAVER_WINDOW changes nothing of a run without --saver.
# Usage: bash e2e_saver.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
name=e2e_saver
source "$here/support/xvfb.bash"
need_tools Xvfb xdotool xwd xwdtopnm pnmcut ppmhist pngtopnm pnmtoplainpnm xwininfo awk
[ -x "$build/x_window" ] || fail "no x_window in $build"
enter_workdir "$build"
start_xvfb 1280x1024

owner_pid=""
trap 'end_process "$demo_pid" 2>/dev/null; [ -n "$owner_pid" ] && end_process "$owner_pid"; leave_workdir' EXIT
# The owner's window, 640x480 at the top-left corner: $id.
"$build/x_window" 640 480 >id.txt &
owner_pid=$!
for _ in $(seq 50); do [ -s id.txt ] && break; sleep 0.1; done
id=$(cat id.txt)
[ -n "$id" ] || fail "x_window did not make its window"

# Waits (boundedly) until the window shows a frame of the dump with its top-left corner at
# LEFT TOP, sampled at 2x2.4: one of those the dump held around the moment the screen was taken,
# and not black (as a scene's first frames are, and any black part of the screen).
black=$(awk 'BEGIN { for (i = 0; i < 64000; i++) print "0 0 0" }' | cksum)
wait_frame() {  # <left> <top>
  local first last shown n f
  for _ in $(seq 100); do
    first=$( (ls frames 2>/dev/null || true) | tail -1 | tr -dc 0-9)
    shown=$(xwd -root -silent | xwdtopnm 2>/dev/null | to_rgb_lines 2 2.4 "$1" "$2" | cksum)
    [ "$shown" = "$black" ] && continue
    last=$( (ls frames 2>/dev/null || true) | tail -1 | tr -dc 0-9)
    for n in $(seq $((10#${first:-0} - 2)) $((10#${last:-0} + 1))); do
      f=$(printf 'frames/frame-%05d.png' "$n")
      [ -f "$f" ] && [ "$(sample_png "$f" | cksum)" = "$shown" ] && return 0
    done
    kill -0 "$demo_pid" 2>/dev/null || fail "demo ended early: $(cat stderr.txt)"
  done
  fail "the window does not show a frame of the dump at $1,$2"
}
# The window's parts LEFT TOP WIDTH HEIGHT on the screen each show one colour (the overscan).
bars() {
  local part
  for part in "$@"; do
    # shellcheck disable=SC2086  # the four numbers are words
    [ "$(xwd -root -silent | xwdtopnm 2>/dev/null | pnmcut $part | ppmhist -noheader | wc -l)" = 1 ] ||
      fail "the window's part $part is not one colour"
  done
}
geometry() { xwininfo -id "$id" | awk '/Absolute upper-left|Width|Height|Map State/ { printf "%s ", $NF }'; }

for how in "--window-id $id" "--saver"; do
  xdotool windowsize "$id" 640 480
  rm -rf frames
  # shellcheck disable=SC2086  # the option and its id are two words
  XSCREENSAVER_WINDOW=$id window_leak_rules "$demo" $how --dump frames >stdout.txt 2>stderr.txt &
  demo_pid=$!
  wait_frame 0 0
  # Wider, the picture in the middle between bars; taller, between bars above and below.
  if [ "$how" = --saver ]; then
    xdotool windowsize "$id" 1000 480
    left=180 top=0 sides=("0 0 180 480" "820 0 180 480")
  else
    xdotool windowsize "$id" 640 800
    left=0 top=160 sides=("0 0 640 160" "0 640 640 160")
  fi
  wait_frame $left $top
  bars "${sides[@]}"
  before=$(geometry)
  kill -TERM "$demo_pid"
  status=0
  wait "$demo_pid" || status=$?
  demo_pid=""
  [ "$status" = 143 ] || fail "$how: SIGTERM ended it with $status, not 143: $(cat stderr.txt)"
  [ "$(geometry)" = "$before" ] || fail "$how: the window was $before, is $(geometry) after the run"
  ls -A frames | grep -q '^\.' && fail "$how: a temporary is left in the dump after SIGTERM"
  # What the window shows is one of the last frames the dump holds (the last shown and the last
  # dumped are a retrace apart at most).
  shown=$(xwd -root -silent | xwdtopnm 2>/dev/null | to_rgb_lines 2 2.4 $left $top | cksum)
  match=""
  for f in $(ls frames | tail -3); do
    [ "$(sample_png "frames/$f" | cksum)" = "$shown" ] && match=$f
  done
  [ -n "$match" ] || fail "$how: the window does not show any of the last frames of the dump"
done

# The variable alone changes nothing: the program opens a window of its own.
XSCREENSAVER_WINDOW=$id start_demo --scene bsp --scale 1
[ "$WIDTH" = 320 ] && [ "$HEIGHT" = 240 ] || fail "with XSCREENSAVER_WINDOW set, a window of ${WIDTH}x$HEIGHT"
end_demo
echo "e2e_saver: drawn in the given window, letterboxed as it changed, ended by SIGTERM with 143" >&2
