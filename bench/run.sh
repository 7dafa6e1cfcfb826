#!/usr/bin/env bash
# run.sh — builds a Release configuration in build-bench, runs every benchmark executable with
# repetitions (interleaved at random, pinned to one core), runs demo-bench.sh, and writes the
# summary (median, min, max, the targets as same-run ratios, machine, compiler, date) into
# bench/RESULTS.md.
# Environment: REPS (default 9), MIN_TIME (seconds per repetition, default 0.1), FILTER (a
# benchmark regex), BENCH_CPU (core to pin to, default the idlest), DEMO_REPS (runs per demo
# case, default 7), SKIP_DEMO=1 to leave out the demo runs, SKIP_WEB=1 to leave out the web
# page's runs (WebAssembly under headless chromium, built with and without -msimd128; they need
# emscripten and chromium: scripts/deps.sh test), WEB_REPS (default 7) and WEB_FRAMES (default
# 20000) for them, SKIP_EXPORT=1 to leave out the video export (bench/export-bench.sh, EXPORT_REPS),
# BENCH_CONDITIONS a note on what else ran on the machine, for the summary.
# The README's passes-per-second table is rewritten from the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-bench
results=$build/bench-results
reps=${REPS:-9}

scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 2
mkdir -p "$results"
rm -f "$results"/*.json "$results"/demo.jsonl
# The machine's load at the start and the end, for the summary's conditions (BENCH_CONDITIONS adds
# a note of what else ran).
cat /proc/loadavg >"$results/load.txt"

# The core that was idlest over one second, unless BENCH_CPU names one: other work on a shared
# machine then disturbs the runs least.
idlest_cpu() {
  local a b
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  b=$(grep '^cpu[0-9]' /proc/stat)
  # Idle plus iowait ticks gained per core; the fields of the second sample follow the first's.
  paste -d' ' <(echo "$a") <(echo "$b") |
    awk '{ n = NF / 2; d = ($(n + 5) + $(n + 6)) - ($5 + $6); if (d > best) { best = d; c = substr($1, 4) } }
         END { print c + 0 }'
}
cpu=${BENCH_CPU:-$(idlest_cpu)}
export BENCH_CPU=$cpu
echo "== pinned to core $cpu" >&2
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
export SDL_VIDEODRIVER=dummy
cd "$build"  # the benchmarks and the demo read height.raw from here
for exe in "$build"/bench/bench_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  echo "== $name" >&2
  "${pin[@]}" "$exe" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_min_time="${MIN_TIME:-0.1}" \
    --benchmark_filter="${FILTER:-.}" \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json >&2
done
if [ "${SKIP_DEMO:-0}" != 1 ]; then
  echo "== demo --benchmark" >&2
  "$root/bench/demo-bench.sh" "$build/demo" "$build" "$results/demo.jsonl"
fi
if [ "${SKIP_EXPORT:-0}" != 1 ]; then
  echo "== video export, headless" >&2
  "$root/bench/export-bench.sh" "$build/demo" "$build" "$root/bench/RESULTS.md"
fi
rm -f "$results/web.jsonl"
if [ "${SKIP_WEB:-0}" != 1 ] && command -v em-config >/dev/null && command -v chromium >/dev/null; then
  # The page without WebAssembly SIMD, and as scripts/web.sh builds it: the engine's SSE2 paths
  # compiled to WebAssembly SIMD (web/CMakeLists.txt, WEB_SIMD); chromium pinned to the same core.
  export NODE_PATH=/usr/share/nodejs
  toolchain=$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake
  printf '#!/bin/sh\nexec %s /usr/bin/chromium "$@"\n' "${pin[*]}" >"$results/chromium"
  chmod +x "$results/chromium"
  for variant in plain simd128; do
    simd=OFF
    [ "$variant" = simd128 ] && simd=ON
    web=$root/build-bench-web-$variant
    cmake -S "$root" -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_CXX_FLAGS="" -DWEB_SIMD="$simd" >/dev/null
    cmake --build "$web" -j 2 >&2
    echo "== web page ($variant) under headless chromium" >&2
    CHROMIUM="$results/chromium" /usr/bin/python3 "$root/bench/web-bench.py" "$web/site" "$results/web.jsonl" \
      "$variant" "${WEB_REPS:-7}" "${WEB_FRAMES:-20000}"
  done
fi
cat /proc/loadavg >>"$results/load.txt"
python3 "$root/bench/summarise.py" "$results" "$build" "$root/bench/RESULTS.md" "$reps" "$cpu" "$root/README.md"
echo "Summary written to bench/RESULTS.md and the README's table" >&2
