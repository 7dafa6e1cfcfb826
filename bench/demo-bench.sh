#!/usr/bin/env bash
# demo-bench.sh — passes per second of `demo --benchmark` for every scene and fill mode (headless,
# pinned to one core), peak memory of each run, and the window's CPU load under Xvfb at scale 1 and
# at the default scale. Writes one JSON object per line to OUT.
# Usage: bench/demo-bench.sh DEMO_EXE BUILD_DIR OUT
# FRAMES and WINDOW_FRAMES set the lengths, DEMO_REPS (default 3) the runs per case, BENCH_CPU the
# core that the headless runs are pinned to.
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
command -v taskset >/dev/null && [ -n "${BENCH_CPU:-}" ] && pin=(taskset -c "$BENCH_CPU")

# DEMO_REPS headless benchmark runs of one case, each with its report line and /usr/bin/time's
# peak memory; the case shows the run of median speed beside the slowest and fastest.
run_case() {
  local name=$1 scene=$2 keys=$3
  local args=(--headless --benchmark --frames "$frames" --scene "$scene")
  [ -n "$keys" ] && args+=(--keys "$keys")
  local reports=() rss=0 r report run_rss
  for ((r = 0; r < ${DEMO_REPS:-3}; r++)); do
    report=$(/usr/bin/time -v -o "$timefile" "${pin[@]}" "$demo" "${args[@]}" 2>&1 >/dev/null | grep '^benchmark:' || true)
    reports+=("$report")
    run_rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$timefile")
    [ "${run_rss:-0}" -gt "$rss" ] && rss=$run_rss
  done
  python3 - "$name" "$rss" "${reports[@]}" >>"$out" <<'EOF'
import json, re, sys
name, rss, reports = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
runs = []
for report in reports:
    m = re.search(r"(\d+) passes, ([\d.]+) frames per second; time per pass median ([\d.]+) ms, min ([\d.]+) ms, "
                  r"max ([\d.]+) ms", report)
    if m:
        runs.append(dict(report=report, passes=int(m[1]), passes_per_second=float(m[2]), median_ms=float(m[3]),
                         min_ms=float(m[4]), max_ms=float(m[5])))
row = {"kind": "scene", "case": name, "maxrss_kb": rss, "runs": len(runs)}
if runs:
    runs.sort(key=lambda r: r["passes_per_second"])
    row.update(runs[len(runs) // 2])
    row["slowest_run"] = runs[0]["passes_per_second"]
    row["fastest_run"] = runs[-1]["passes_per_second"]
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

# The window at 70 Hz under Xvfb: CPU time of the whole process over its wall time, for a long
# run and for a run of one second; their difference is the frame loop without the start-up.
window_run() {
  local scale=$1 frames=$2 args=(--frames "$2")
  [ "$scale" -ne 0 ] && args+=(--scale "$scale")
  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/time -f "%e %U %S" -o "$timefile" "$demo" "${args[@]}" \
    >/dev/null 2>&1 || true
  local wall user sys
  read -r wall user sys <"$timefile" || true
  echo "${wall:-0} ${user:-0} ${sys:-0}"
}
if command -v xvfb-run >/dev/null; then
  for scale in 1 0; do
    long=$(window_run "$scale" "$window_frames")
    short=$(window_run "$scale" 70)
    python3 - "$scale" "$window_frames" $long $short >>"$out" <<'EOF'
import json, sys
scale, frames = int(sys.argv[1]), int(sys.argv[2])
wall, user, sys_, wall1, user1, sys1 = map(float, sys.argv[3:9])
cpu, cpu1 = user + sys_, user1 + sys1
steady = 100 * (cpu - cpu1) / (wall - wall1) if wall > wall1 else None
print(json.dumps({"kind": "window", "scale": scale, "frames": frames, "wall_s": wall, "cpu_s": cpu,
                  "cpu_percent": 100 * cpu / wall if wall > 0 else None, "steady_percent": steady,
                  "note": "Xvfb 1920x1080x24; whole process, start-up included"}))
EOF
  done
fi
