#!/usr/bin/env bash
# e2e_replay.sh — a session in a real X window under Xvfb, played through xdotool with
# --save-keys and --dump, then replayed headless with --keys @FILE --dump: the frames must be
# the same, file for file. F11 in that session starts and ends a recording in the capture folder.
# Usage: bash e2e_replay.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
fail() { echo "e2e_replay: $*" >&2; exit 1; }
for tool in Xvfb xdotool python3 cmp; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/deps.sh installs it)"
done
[ -f "$build/height.raw" ] || fail "no height.raw in $build"

work=$(mktemp -d)
xvfb_pid="" demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then echo "e2e_replay: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
cp "$build/height.raw" "$work/"
cd "$work"

# A display of our own: the server takes a free number and writes it once it accepts connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display.txt >xvfb.log 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s display.txt ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended at start: $(tail -3 xvfb.log)"
  sleep 0.1
done
[ -s display.txt ] || fail "Xvfb did not say its display within 10 s"
export DISPLAY=":$(head -1 display.txt)"
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "no connection to Xvfb on $DISPLAY"

# The live session. Under the leak checker, what the window's system libraries keep till exit
# is theirs (see e2e_window.sh).
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0" \
LSAN_OPTIONS="suppressions=$here/lsan-window.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
  "$demo" --scene shadow --scale 1 --save-keys live.keys --dump live --screenshot-dir shots \
  >stdout.txt 2>stderr.txt &
demo_pid=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --pid "$demo_pid" 2>/dev/null | head -1) && [ -n "$win" ] && break
  kill -0 "$demo_pid" 2>/dev/null || fail "demo ended early: $(cat stderr.txt)"
  sleep 0.1
done
[ -n "$win" ] || fail "no window appeared"
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))  # no window manager: the keyboard follows the pointer
# Frames show before any key: the scene is running.
for _ in $(seq 100); do [ -f live/frame-00010.png ] && break; sleep 0.1; done
[ -f live/frame-00010.png ] || fail "the window session dumps no frames: $(cat stderr.txt)"

xdotool keydown Right; sleep 0.3; xdotool keyup Right
xdotool key F11; sleep 0.6
xdotool key KP_Add; sleep 0.2
xdotool keydown Up; sleep 0.3; xdotool keyup Up
xdotool key KP_Add; sleep 0.2
xdotool key F11; sleep 0.2
xdotool keydown Insert; sleep 0.2; xdotool keyup Insert
xdotool key Escape
status=""
for _ in $(seq 100); do
  kill -0 "$demo_pid" 2>/dev/null || { wait "$demo_pid" && status=0 || status=$?; break; }
  sleep 0.1
done
demo_pid_done=$demo_pid
demo_pid=""
[ -n "$status" ] || { kill "$demo_pid_done" 2>/dev/null; fail "Escape did not end the demo"; }
[ "$status" = 0 ] || fail "demo ended with status $status: $(cat stderr.txt)"

# The saved keys: every key pressed, ending with Escape.
[ -s live.keys ] || fail "no key script saved"
for k in right kpplus up ins esc; do
  grep -q "^$k@" live.keys || fail "the saved script has no $k: $(cat live.keys)"
done

# F11 made a recording in the capture folder, and said where; it is an animated WebP.
rec="$work/shots/recording-0001.webp"
grep -qF "recording: $rec" stderr.txt || fail "F11 did not say where it records: $(cat stderr.txt)"
grep -qF "recorded: $rec" stderr.txt || fail "the second F11 did not finish the recording: $(cat stderr.txt)"
[ -s "$rec" ] || fail "no recording at $rec"
python3 - "$rec" <<'PY' || fail "the recording is no animated WebP of several frames"
import struct, sys
d = open(sys.argv[1], "rb").read()
assert d[:4] == b"RIFF" and d[8:12] == b"WEBP", "not a WebP"
at, frames, ms = 12, 0, 0
while at + 8 <= len(d):
    tag, size = d[at:at + 4], struct.unpack("<I", d[at + 4:at + 8])[0]
    if tag == b"ANMF":
        frames += 1
        ms += int.from_bytes(d[at + 8 + 12:at + 8 + 15], "little")
    at += 8 + size + (size & 1)
assert frames >= 5, frames
assert 300 <= ms <= 60000, ms
print(f"e2e_replay: recording of {frames} frames, {ms} ms", file=sys.stderr)
PY

# The replay headless: the frames the window showed, file for file.
"$demo" --headless --scene shadow --keys @live.keys --dump replay >/dev/null 2>replay.txt ||
  fail "the replay failed: $(cat replay.txt)"
live_count=$(ls live | wc -l)
replay_count=$(ls replay | wc -l)
[ "$live_count" = "$replay_count" ] || fail "the window showed $live_count frames, the replay $replay_count"
for f in live/*.png; do
  cmp -s "$f" "replay/$(basename "$f")" || fail "$(basename "$f") differs between the window and the replay"
done
echo "e2e_replay: $live_count frames of a window session replayed headless, the same" >&2
