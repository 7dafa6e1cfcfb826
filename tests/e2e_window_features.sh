#!/usr/bin/env bash
# e2e_window_features.sh — the window as its users see it, under Xvfb with real key events from
# xdotool: even rows in screenshots of the window under sharp and whole-factor scaling, the
# title for each scene and fill mode and while paused, the pause holding the frame over a
# second and '.' running exactly one pass, the icon, the minimum size, --scale clamped to the
# desktop; and the window test's gamepad and pause cases in a real X window.
# Usage: bash e2e_window_features.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
name=e2e_window_features
source "$here/support/xvfb.bash"
need_tools Xvfb xdotool xwd xwdtopnm pngtopnm xprop python3
enter_workdir "$build"
start_xvfb 1280x1024  # room for a 960x720 window and a desktop to clamp --scale to

# Waits (up to 5 s) for the title to match the extended regular expression.
wait_title() {
  local t=""
  for _ in $(seq 50); do
    t=$(xdotool getwindowname "$win" 2>/dev/null || true)
    [[ $t =~ $1 ]] && return 0
    sleep 0.1
  done
  fail "title '$t' is not /$1/"
}

# ---- The title: each scene, each fill mode, the speed, the pause ----------------------------
rate='— [0-9]+ passes/s$'
for pair in "bump:bump-map" "bsp:BSP" "frustum:frustum" "shadow:lit-model — mode 0 flat"; do
  start_demo --scene "${pair%%:*}" --scale 2
  wait_title "^torulux — ${pair#*:} $rate"
  [ "${pair%%:*}" = shadow ] || end_demo
done
modes=(flat Gouraud highlight texture environment bump "bump environment")
for n in 1 2 3 4 5 6 0; do
  xdotool key KP_Add
  wait_title "^torulux — lit-model — mode $n ${modes[$n]} $rate"
done
xdotool key p
wait_title "^torulux — lit-model — mode 0 flat — paused$"
xdotool key Pause
wait_title "^torulux — lit-model — mode 0 flat $rate"
end_demo
start_demo --mode 5 --scale 2
wait_title "^torulux — lit-model — mode 5 bump( |$)"
end_demo

# ---- The icon, the smallest size, --scale beyond the desktop -------------------------------
start_demo --scale 16
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 960 ] || fail "--scale 16 on 1280x1024 opened ${WIDTH}x$HEIGHT, not 1280x960"
grep -qx "torulux: --scale 16 makes a 5120x3840 window, larger than the 1280x1024 desktop; using --scale 4" stderr.txt ||
  fail "no line about the clamped scale: $(cat stderr.txt)"
icon=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("=%d %d" % struct.unpack(">II", d[16:24]))' \
  "$(dirname "$demo")/torulux.png")
# The window is found by its title before it is quite done: these may come a moment later.
icon_of() { xprop -id "$win" -f _NET_WM_ICON 32c '=$0 $1' _NET_WM_ICON | sed 's/^[^=]*//'; }
for _ in $(seq 50); do [ "$(icon_of)" = "$icon" ] && break; sleep 0.1; done
[ "$(icon_of)" = "$icon" ] || fail "the window's icon is not torulux.png ($icon): $(icon_of)"
for _ in $(seq 50); do xprop -id "$win" WM_NORMAL_HINTS | grep -q "minimum size: 320 by 240" && break; sleep 0.1; done
xprop -id "$win" WM_NORMAL_HINTS | grep -q "minimum size: 320 by 240" || fail "no minimum size of 320x240"
end_demo

# ---- Rows of the same height -------------------------------------------------------------
# The frustum scene's top view colours each frame row inside the frustum with its own row
# number: a screenshot of the window shows how high each row is drawn. Window row by window
# row, the colour is one frame row's or a blend of two neighbours'; the shares add up to each
# row's height. Sharp: all the same (3.6 at 960x720, within a quarter pixel); whole factors:
# all exactly 3, unblended.
"$demo" --headless --scene frustum --frames 4 --dump ref >/dev/null
pngtopnm ref/frame-00003.png 2>/dev/null > ref.ppm
cat > heights.py <<'EOF'
import sys
def ppm(path):
    d = open(path, "rb").read()
    fields, i = [], 0
    while len(fields) < 4:
        while d[i:i+1].isspace(): i += 1
        if d[i:i+1] == b"#":
            while d[i:i+1] != b"\n": i += 1
            continue
        j = i
        while not d[j:j+1].isspace(): j += 1
        fields.append(d[i:j]); i = j
    w, h, mx = int(fields[1]), int(fields[2]), int(fields[3])
    px, n = d[i+1:], 1 if mx < 256 else 2   # samples of two bytes, most significant first
    def at(x, y):
        o = (y * w + x) * 3 * n
        return tuple(int.from_bytes(px[o + c * n:o + c * n + n], "big") * 255 // mx for c in range(3))
    return w, h, at
shot, ref, px, py, pw, ph, kind = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7]), sys.argv[7]
sw, sh, at = ppm(shot)
_, _, frame = ppm(ref)
cx = 80                                   # the top view's middle column
wx = px + (2 * cx + 1) * pw // 640
colour = [frame(cx, r) for r in range(200)]
height = [0.0] * 200
for y in range(py, py + ph):
    c = at(wx, y)
    f = (y - py + 0.5) * 200 / ph - 0.5   # the frame row under the window row's centre
    a = min(max(int(f // 1), 0), 198); b = a + 1
    ca, cb = colour[a], colour[b]
    d = [p - q for p, q in zip(ca, cb)]
    n = sum(v * v for v in d)
    wa = 1.0 if n == 0 else min(1.0, max(0.0, sum((p - q) * v for p, q, v in zip(c, cb, d)) / n))
    off = max(abs(p - (wa * q + (1 - wa) * s)) for p, q, s in zip(c, ca, cb))
    if n and off > 8:
        sys.exit("window row %d (%s) is no blend of frame rows %d %s and %d %s" % (y, c, a, ca, b, cb))
    if kind == "whole" and n and 0 < wa < 1:
        sys.exit("window row %d blends frame rows %d and %d" % (y, a, b))
    height[a] += wa; height[b] += 1 - wa
# The rows whose colour differs from both neighbours', and theirs from their own.
rows = [r for r in range(2, 198) if len({colour[r - 2], colour[r - 1], colour[r], colour[r + 1], colour[r + 2]}) == 5]
if len(rows) < 20: sys.exit("only %d frame rows to measure" % len(rows))
want = ph / 200
bad = [(r, round(height[r], 3)) for r in rows if abs(height[r] - want) > (0 if kind == "whole" else 0.25)]
if bad: sys.exit("%s: %d rows are not %.2f high: %s" % (kind, len(bad), want, bad[:8]))
print("%s: %d rows, heights %.3f..%.3f, wanted %.2f" % (kind, len(rows), min(height[r] for r in rows), max(height[r] for r in rows), want))
EOF
for kind in sharp whole; do
  args=(--scene frustum --scale 3)
  rect=(0 0 960 720)
  # Whole factors: at most 3 across, the nearest to 5x6 that fit the 1024 rows: 3x4 blocks,
  # and the window their size.
  [ $kind = whole ] && args+=(--integer-scale) && rect=(0 0 960 800)
  start_demo "${args[@]}"
  [ "$WIDTH" = "${rect[2]}" ] && [ "$HEIGHT" = "${rect[3]}" ] || fail "--scale 3 opened ${WIDTH}x$HEIGHT"
  # Until the scene's frame is on show (a slow start shows black first).
  for try in $(seq 20); do
    sleep 0.3
    xwd -root -silent | xwdtopnm 2>/dev/null > shot.ppm
    python3 heights.py shot.ppm ref.ppm $((X + rect[0])) $((Y + rect[1])) "${rect[2]}" "${rect[3]}" $kind \
      >heights.txt 2>&1 && break
    [ "$try" -lt 20 ] || fail "rows of the $kind picture are not even: $(cat heights.txt)"
  done
  cat heights.txt >&2
  end_demo
done

# ---- The pause holds the frame; '.' runs one pass -------------------------------------------
# The lit-model scene draws a frame of its own in every pass, so a screenshot (F12: the frame
# on show) tells which pass it is from.
"$demo" --headless --frames 500 --dump passes >/dev/null
for f in passes/frame-*.png; do pngtopnm "$f" 2>/dev/null | cksum; done > passes.sums
pass_of() {  # the pass whose frame the newest screenshot shows
  local n
  n=$(grep -nxF "$(pngtopnm "$(grep "^screenshot: " stderr.txt | tail -1 | cut -d' ' -f2-)" 2>/dev/null | cksum)" passes.sums |
      head -1 | cut -d: -f1)
  [ -n "$n" ] || fail "the screenshot is no frame of the scene's first 500 passes"
  echo $((n - 1))
}
shots() { grep -c "^screenshot: " stderr.txt || true; }
shoot() {  # F12, then waits for its line, which comes once the file is whole
  local before
  before=$(shots)
  xdotool key F12
  for _ in $(seq 50); do [ "$(shots)" -gt "$before" ] && return 0; sleep 0.1; done
  fail "F12 wrote no screenshot: $(cat stderr.txt)"
}
start_demo --scale 2 --screenshot-dir shots
sleep 1
xdotool key p
wait_title "— paused$"
sleep 0.3
shoot
first=$(pass_of)
xwd -id "$win" -silent | xwdtopnm 2>/dev/null | cksum > held1
sleep 1.2
xwd -id "$win" -silent | xwdtopnm 2>/dev/null | cksum > held2
cmp -s held1 held2 || fail "the window changed while paused"
shoot
[ "$(pass_of)" = "$first" ] || fail "paused at pass $first, a second later at pass $(pass_of)"
for step in 1 2 3; do
  xdotool key period
  for _ in $(seq 20); do  # until the step's frame is on show
    sleep 0.2
    shoot
    [ "$(pass_of)" != $((first + step - 1)) ] && break
  done
  [ "$(pass_of)" = $((first + step)) ] || fail "'.' number $step shows pass $(pass_of), not $((first + step))"
done
sleep 0.5
shoot
[ "$(pass_of)" = $((first + 3)) ] || fail "three '.' ran more than three passes: pass $(pass_of)"
xdotool key p
wait_title "$rate"
shoot
[ "$(pass_of)" -gt $((first + 3)) ] || fail "after the pause the scene does not go on"
grep -q "^screenshot: $work/shots/screenshot-0001.png$" stderr.txt || fail "the screenshot line names no whole path: $(cat stderr.txt)"
end_demo
# ---- A game controller in a real X window ---------------------------------------------------
# The window test's own scene runs with SDL's virtual joystick, here on the X server: its D-pad
# moves the light exactly as the Right key does, pass for pass.
window_test="$build/tests/test_window"
[ -x "$window_test" ] || fail "no $window_test"
SDL_VIDEODRIVER=x11 \
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0" \
LSAN_OPTIONS="suppressions=$here/lsan-window.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
  "$window_test" --gtest_filter='Window.GamepadDpadMovesTheLightAsTheArrowKeyDoes:Window.PauseHolds*' \
  >pad.txt 2>&1 || fail "the gamepad or pause test fails in an X window: $(tail -20 pad.txt)"
grep -q "2 tests.*PASSED\|PASSED.*2 tests" pad.txt || fail "the gamepad and pause tests did not run: $(tail -5 pad.txt)"
echo "e2e_window_features: titles, icon, sizes, even rows, pause and step, gamepad as they should be" >&2

# ---- The X server going away ends the program ----------------------------------------------
# Xlib ends the process when its server goes, from inside the library; the exit handlers must
# not then wait on the dead connection. SIGTERM at the same moment, as the end of a desktop
# session sends it, makes the exit come at any point of the frame loop; a few tries meet it.
for try in 1 2 3 4 5 6 7 8; do
  start_demo --scale 2
  kill -TERM "$demo_pid"
  kill "$xvfb_pid"
  for _ in $(seq 50); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$demo_pid" 2>/dev/null && fail "the demo still runs 5 s after SIGTERM and the end of its X server (try $try)"
  wait "$demo_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  demo_pid="" xvfb_pid=""
  start_xvfb 1280x1024
done
