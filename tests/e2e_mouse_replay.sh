#!/usr/bin/env bash
# e2e_mouse_replay.sh — a session driven by mouse drags in the window under Xvfb, saved with
# --save-keys, replays headless to exactly the frames the window showed: a drag acts through the
# keys, and the saved session holds them.
# Usage: bash e2e_mouse_replay.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
name=e2e_mouse_replay
source "$here/support/xvfb.bash"
need_tools Xvfb xdotool
enter_workdir "$build"
start_xvfb 1280x1024

start_demo --no-config --scale 2 --save-keys drag.keys --dump window
sleep 1
# A drag to the right, a rest, then one down: the light turns about y, then about x.
xdotool mousedown 1
for _ in $(seq 20); do xdotool mousemove_relative 8 0; sleep 0.03; done
sleep 0.5
for _ in $(seq 15); do xdotool mousemove_relative 0 8; sleep 0.03; done
xdotool mouseup 1
sleep 0.5
end_demo
grep -q '^right@' drag.keys || fail "the drag right is not among the saved keys: $(cat drag.keys)"
grep -q '^down@' drag.keys || fail "the drag down is not among the saved keys: $(cat drag.keys)"
"$demo" --no-config --headless --keys @drag.keys --dump replay >/dev/null 2>replay.err ||
  fail "the replay failed: $(cat replay.err)"
shown=$(ls window | wc -l)
[ "$shown" -gt 70 ] || fail "the window showed only $shown frames"
diff -rq window replay >/dev/null || fail "the replay's frames differ from the window's: $(diff -rq window replay | head -3)"
echo "$name: $shown frames, the replay's the same"
