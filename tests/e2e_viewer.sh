#!/usr/bin/env bash
# e2e_viewer.sh — the session viewer (--replay) in a real X window under Xvfb: a dump made while
# it plays is the headless replay's, file for file; seeking forward, back, to the start and to the
# end shows the frame a headless run shows at that pass (F12's screenshot against the dump); the
# title follows the time and the speed keys.
# Usage: bash e2e_viewer.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
name=e2e_viewer
source "$here/support/xvfb.bash"
need_tools Xvfb xdotool cmp
enter_workdir "$build"
start_xvfb 1024x768

# A session of the BSP scene (a tick a pass), and its frames headless.
"$demo" --headless --scene bsp --frames 400 --keys up@0-150,left@100-300,down@200-380 --save-keys s.keys \
  >/dev/null 2>&1 || fail "the session could not be made"
"$demo" --headless --keys @s.keys --dump ref >/dev/null 2>&1 || fail "the headless replay failed"
[ "$(ls ref | wc -l)" = 400 ] || fail "the headless replay dumped $(ls ref | wc -l) frames, not 400"

# wait_title TEXT: until the window's title holds TEXT.
wait_title() {
  local t=""
  for _ in $(seq 150); do
    t=$(xdotool getwindowname "$win" 2>/dev/null) || true
    case "$t" in *"$1"*) return 0 ;; esac
    sleep 0.1
  done
  fail "the title never said '$1': '$t'; $(cat stderr.txt)"
}

# shot_is PASS: F12's next screenshot is the headless frame of that pass.
shots=0
shot_is() {
  shots=$((shots + 1))
  local shot
  shot=$(printf 'shots/screenshot-%04d.png' "$shots")
  xdotool key F12
  for _ in $(seq 50); do [ -s "$shot" ] && break; sleep 0.1; done
  [ -s "$shot" ] || fail "F12 wrote no $shot: $(cat stderr.txt)"
  cmp -s "$shot" "$(printf 'ref/frame-%05d.png' "$1")" || fail "the viewer shows another frame than pass $1 ($shot)"
}

# Played at 8x to its end with a dump: the headless frames, every one.
start_demo --replay s.keys --scale 1 --dump live
wait_title "replay"
xdotool key bracketright; wait_title "— 2x"
xdotool key bracketright bracketright; wait_title "— 8x"
wait_title "0:05.7 / 0:05.7 — 8x — end"
end_demo
[ "$(ls live | wc -l)" = 400 ] || fail "the viewer dumped $(ls live | wc -l) frames, not 400"
for f in ref/*.png; do
  cmp -s "$f" "live/$(basename "$f")" || fail "$(basename "$f") of the viewer's dump differs from the headless one"
done

# Paused, sought forward and back, to the start and to the end: each the headless frame.
start_demo --replay s.keys --scale 1 --screenshot-dir shots
xdotool key space; wait_title "paused"
xdotool key Home; wait_title "replay 0:00.0 /"
shot_is 0
xdotool key Right Right Right; wait_title "replay 0:03.0 /"
shot_is 210
xdotool key Left; wait_title "replay 0:02.0 /"
shot_is 140
xdotool key shift+Right; wait_title "replay 0:05.7 /"
shot_is 399
xdotool key Home Right; wait_title "replay 0:01.0 /"
shot_is 70
xdotool key period period; wait_title "replay 0:01.0 /"
shot_is 72
xdotool key bracketleft bracketleft bracketleft; wait_title "— 1/4x"
xdotool key End; wait_title "0:05.7 / 0:05.7 — 1/4x — end"
shot_is 399
end_demo
echo "e2e_viewer: a dump while playing and $shots frames sought, each the headless frame" >&2
