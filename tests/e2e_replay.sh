#!/usr/bin/env bash
# e2e_replay.sh — a session in a real X window under Xvfb, played through xdotool with
# --save-keys and --dump, then replayed headless with --keys @FILE --dump: the frames must be
# the same, file for file. F11 in that session starts and ends a recording in the capture folder.
# Usage: bash e2e_replay.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
name=e2e_replay
source "$here/support/xvfb.bash"
need_tools Xvfb xdotool python3 cmp
enter_workdir "$build"
start_xvfb 1024x768

# The live session; frames show before any key, so the scene is running.
start_demo --scene shadow --scale 1 --save-keys live.keys --dump live --screenshot-dir shots
for _ in $(seq 100); do [ -f live/frame-00010.png ] && break; sleep 0.1; done
[ -f live/frame-00010.png ] || fail "the window session dumps no frames: $(cat stderr.txt)"

xdotool keydown Right; sleep 0.3; xdotool keyup Right
xdotool key F11; sleep 0.6
xdotool key KP_Add; sleep 0.2
xdotool keydown Up; sleep 0.3; xdotool keyup Up
xdotool key KP_Add; sleep 0.2
xdotool key F11; sleep 0.2
xdotool keydown Insert; sleep 0.2; xdotool keyup Insert
end_demo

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
