#!/usr/bin/env bash
# e2e_tour.sh — the tour in a real X window under Xvfb, watched through its title: the four
# scenes in their order and round to the first again, Escape ending it with 0; in kiosk form
# keys and the mouse do nothing (the tour goes on to the next scene after them) and Escape ends
# it; in fullscreen a key ends it, and so does a move of the mouse.
# Usage: bash e2e_tour.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
name=e2e_tour
source "$here/support/xvfb.bash"
need_tools Xvfb xdotool
enter_workdir "$build"
start_xvfb 1024x768

# The scene the title names ("torulux — bump-map — tour — …" gives bump-map). The demo's window
# is looked for each time: in fullscreen, the first one SDL makes can be replaced a moment later.
scene_shown() {
  local w
  for w in $(xdotool search --pid "$demo_pid" --classname '^torulux$' 2>/dev/null); do
    xdotool getwindowname "$w" 2>/dev/null || true
  done | awk -F ' — ' '/ — tour( |$)/ { print $2; exit }'
}
# Waits (boundedly) until the title gives the passes per second: the window has run a second.
settled() {
  local w
  for _ in $(seq 100); do
    for w in $(xdotool search --pid "$demo_pid" --classname '^torulux$' 2>/dev/null); do
      xdotool getwindowname "$w" 2>/dev/null | grep -q ' — tour — [0-9]* passes/s$' && return 0
    done
    kill -0 "$demo_pid" 2>/dev/null || fail "demo ended early: $(cat stderr.txt)"
    sleep 0.1
  done
  fail "the title never gave the passes per second"
}
# Waits (boundedly) for the title to name a scene other than $1, and prints it.
next_scene() {
  local s
  for _ in $(seq 400); do
    s=$(scene_shown)
    [ -n "$s" ] && [ "$s" != "$1" ] && { echo "$s"; return 0; }
    kill -0 "$demo_pid" 2>/dev/null || fail "demo ended early: $(cat stderr.txt)"
    sleep 0.1
  done
  fail "the title stayed at '$1' (and the tour with it)"
}
# ---- Every scene in turn, and round again ---------------------------------------------------
start_demo --tour --scale 1
seen=$(next_scene "")
for _ in 1 2 3 4; do seen="$seen,$(next_scene "${seen##*,}")"; done
[ "$seen" = "lit-model,bump-map,BSP,frustum,lit-model" ] || fail "the tour showed $seen"
end_demo

# ---- Kiosk: only Escape ends it -------------------------------------------------------------
xdotool mousemove 512 384  # where the fullscreen window's middle will be: start_demo moves nowhere
start_demo --kiosk
settled
first=$(next_scene "")
xdotool key space key a key Return mousemove_relative 40 40 click 1
second=$(next_scene "$first")  # the tour went on past them
[ "$first,$second" = "lit-model,bump-map" ] || fail "the kiosk tour showed $first, then $second"
xdotool key Escape
demo_ends 0 "Escape in the kiosk tour"

# ---- Fullscreen: any key, or a move of the mouse --------------------------------------------
for how in "key a" "mousemove_relative 40 40"; do
  xdotool mousemove 512 384
  start_demo --tour --fullscreen
  settled
  # shellcheck disable=SC2086  # the xdotool command and its words
  xdotool $how
  demo_ends 0 "xdotool $how in the fullscreen tour"
done
echo "e2e_tour: the four scenes in turn and round again; kiosk ended by Escape alone, fullscreen by a key or the mouse" >&2
