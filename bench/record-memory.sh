#!/usr/bin/env bash
# record-memory.sh — the memory of a long headless WebP recording: runs the demo with --record,
# samples its resident set (VmRSS of /proc/PID/status) every second, and prints the first,
# median and largest sample, the number of samples and the file's size. Not part of any
# default run: the default length is 30 minutes of the demo's time in fill mode 6.
# Usage: bench/record-memory.sh DEMO_EXE BUILD_DIR [OUT.webp]
# FRAMES (default 126000, 30 minutes at 70 Hz) and MODE (default 6) set the run; OUT defaults
# to a temporary file, removed at the end.
set -euo pipefail
demo=$(realpath "$1")
build_dir=$(realpath "$2")
frames=${FRAMES:-126000}
mode=${MODE:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${3:-$work/recording.webp}
cd "$build_dir"  # height.raw lives here

start=$(date +%s)
"$demo" --headless --mode "$mode" --frames "$frames" --record "$out" >/dev/null &
pid=$!
samples=$work/rss
: >"$samples"
# A sample a second from the first second on (at once, the shell's own fork would be sampled).
while sleep 1 && kill -0 "$pid" 2>/dev/null; do
  awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null >>"$samples" || true
done
status=0
wait "$pid" || status=$?
seconds=$(($(date +%s) - start))
if [ "$status" -ne 0 ]; then
  echo "record-memory: the demo ended with status $status" >&2
  exit 1
fi
sort -n "$samples" | awk -v first="$(head -n1 "$samples")" -v size="$(stat -c %s "$out")" \
  -v frames="$frames" -v mode="$mode" -v seconds="$seconds" '
  { v[NR] = $1 }
  END {
    if (NR == 0) { print "record-memory: no samples (the run took under a second)"; exit 1 }
    printf "%d passes in mode %d, %d s: RSS first %.1f MB, median %.1f MB, max %.1f MB (%d samples); file %.1f MB\n",
      frames, mode, seconds, first / 1024, v[int((NR + 1) / 2)] / 1024, v[NR] / 1024, NR, size / 1048576
  }'
