#!/usr/bin/env bash
# demo-bench.sh — passes per second of `demo --benchmark` for every scene and fill mode (headless,
# pinned to one core), peak memory of each run, and the window's CPU load under Xvfb at scale 1 and
# at the default scale. Writes one JSON object per line to OUT.
# Usage: bench/demo-bench.sh DEMO_EXE BUILD_DIR OUT   (FRAMES, WINDOW_FRAMES override the lengths)
set -euo pipefail
demo=$(realpath "$1")
build_dir=$(realpath "$2")
out=$3
frames=${FRAMES:-20000}
window_frames=${WINDOW_FRAMES:-700}  # ten seconds at 70 Hz
cd "$build_dir"  # height.raw lives here
: >"$out"
timefile=$(mktemp)
trap 'rm -f "$timefile"' EXIT

pin=()
command -v taskset >/dev/null && pin=(taskset -c "${BENCH_CPU:-1}")

# One headless benchmark run: its own report line and /usr/bin/time's peak memory.
run_case() {
  local name=$1 scene=$2 keys=$3
  local args=(--headless --benchmark --frames "$frames" --scene "$scene")
  [ -n "$keys" ] && args+=(--keys "$keys")
  local report
  report=$(/usr/bin/time -v -o "$timefile" "${pin[@]}" "$demo" "${args[@]}" 2>&1 >/dev/null | grep '^benchmark:' || true)
  local rss
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$timefile")
  python3 - "$name" "$report" "${rss:-0}" >>"$out" <<'EOF'
import json, re, sys
name, report, rss = sys.argv[1], sys.argv[2], int(sys.argv[3])
row = {"kind": "scene", "case": name, "report": report, "maxrss_kb": rss}
m = re.search(r"(\d+) passes, ([\d.]+) frames per second; time per pass median ([\d.]+) ms, min ([\d.]+) ms, "
              r"max ([\d.]+) ms", report)
if m:
    row.update(passes=int(m[1]), passes_per_second=float(m[2]), median_ms=float(m[3]), min_ms=float(m[4]),
               max_ms=float(m[5]))
print(json.dumps(row))
EOF
}

modes=(flat gouraud highlight texture environment bump bump_env)
for m in 0 1 2 3 4 5 6; do
  keys=""
  # Mode m is m presses of keypad + away; each press is held one tick and waited out by the scene.
  for ((k = 0; k < m; k++)); do keys+="${keys:+,}kpplus@$((2 * k))"; done
  run_case "shadow/${m}_${modes[m]}" shadow "$keys"
done
for scene in bump bsp frustum; do run_case "$scene" "$scene" ""; done

# The window at 70 Hz under Xvfb: CPU time of the whole process over its wall time.
if command -v xvfb-run >/dev/null; then
  for scale in 1 0; do
    args=(--frames "$window_frames")
    [ "$scale" -ne 0 ] && args+=(--scale "$scale")
    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/time -f "%e %U %S" -o "$timefile" "$demo" "${args[@]}" \
      >/dev/null 2>&1 || true
    read -r wall user sys <"$timefile" || true
    python3 - "$scale" "$window_frames" "${wall:-0}" "${user:-0}" "${sys:-0}" >>"$out" <<'EOF'
import json, sys
scale, frames, wall, user, sys_ = int(sys.argv[1]), int(sys.argv[2]), *map(float, sys.argv[3:6])
cpu = user + sys_
print(json.dumps({"kind": "window", "scale": scale, "frames": frames, "wall_s": wall, "cpu_s": cpu,
                  "cpu_percent": 100 * cpu / wall if wall > 0 else None,
                  "note": "Xvfb 1920x1080x24; CPU of the demo process, start-up included"}))
EOF
  done
fi
