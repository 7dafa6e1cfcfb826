#!/usr/bin/env bash
# demo-bench.sh — passes per second of `demo --benchmark` for every scene and fill mode (headless,
# pinned to one core), peak memory of each run, and the window's CPU load under Xvfb at scale 1 and
# at the default scale. Writes one JSON object per line to OUT.
# Usage: bench/demo-bench.sh DEMO_EXE BUILD_DIR OUT
# FRAMES and WINDOW_FRAMES set the lengths, DEMO_REPS (default 7) the runs per case (interleaved:
# round after round of every case), BENCH_CPU the core that the headless runs are pinned to.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
demo=$(realpath "$1")
build_dir=$(realpath "$2")
out=$3
frames=${FRAMES:-20000}
window_frames=${WINDOW_FRAMES:-700}  # ten seconds at 70 Hz
cd "$build_dir"  # height.raw lives here
: >"$out"
timefile=$(mktemp)
runs=$(mktemp)
trap 'rm -f "$timefile" "$runs"' EXIT

pin=()
command -v taskset >/dev/null && [ -n "${BENCH_CPU:-}" ] && pin=(taskset -c "$BENCH_CPU")

# One headless benchmark run of a case: its report line and /usr/bin/time's peak memory, as one
# JSON line in $runs.
run_once() {
  local name=$1 scene=$2 keys=$3
  local args=(--headless --benchmark --frames "$frames" --scene "$scene")
  [ -n "$keys" ] && args+=(--keys "$keys")
  local report rss
  report=$(/usr/bin/time -v -o "$timefile" "${pin[@]}" "$demo" "${args[@]}" 2>&1 >/dev/null | grep '^benchmark:' || true)
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$timefile")
  python3 -c 'import json, sys; print(json.dumps({"case": sys.argv[1], "report": sys.argv[2], "rss": int(sys.argv[3] or 0)}))' \
    "$name" "$report" "${rss:-0}" >>"$runs"
}

cases=()
modes=(flat gouraud highlight texture environment bump bump_env)
for m in 0 1 2 3 4 5 6; do
  keys=""
  # Mode m is m presses of keypad + away; each press is held one tick and waited out by the scene.
  for ((k = 0; k < m; k++)); do keys+="${keys:+,}kpplus@$((2 * k))"; done
  cases+=("shadow/${m}_${modes[m]}|shadow|$keys")
done
# The other scenes move all the way through, as held arrow keys move them: the bump map's light
# goes round the picture (right, down, left, up, 80 ticks a round); the BSP view and the frustum
# turn left throughout.
moving_keys() {
  local scene=$1 t items=()
  case $scene in
  bump)
    for ((t = 0; t < frames; t += 80)); do
      items+=("right@$t-$((t + 14))" "down@$((t + 15))-$((t + 21))" "left@$((t + 22))-$((t + 61))"
        "up@$((t + 62))-$((t + 68))" "right@$((t + 69))-$((t + 79))")
    done
    ;;
  bsp | frustum) items+=("left@0-$frames") ;;
  esac
  local IFS=,
  echo "${items[*]}"
}
for scene in bump bsp frustum; do cases+=("$scene|$scene|$(moving_keys "$scene")"); done

# DEMO_REPS rounds, each running every case once: a disturbance of the shared machine falls on
# one run of many cases rather than on every run of one.
for ((r = 0; r < ${DEMO_REPS:-7}; r++)); do
  for c in "${cases[@]}"; do
    IFS='|' read -r name scene keys <<<"$c"
    run_once "$name" "$scene" "$keys"
  done
done

# Per case: the run of median speed, the slowest and fastest runs, and every run's passes per
# second.
python3 - "$runs" "$here" >>"$out" <<'EOF'
import json, sys
sys.path.insert(0, sys.argv[2])
import passes
cases = {}
for line in open(sys.argv[1]):
    r = json.loads(line)
    cases.setdefault(r["case"], []).append(r)
for name, rows in cases.items():
    runs = [p for p in (passes.parse(r["report"]) for r in rows) if p]
    row = {"kind": "scene", "case": name, "maxrss_kb": max(r["rss"] for r in rows), "runs": len(runs)}
    row.update(passes.summary(runs))
    print(json.dumps(row))
EOF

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
