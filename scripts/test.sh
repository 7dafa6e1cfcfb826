#!/usr/bin/env bash
# test.sh — the whole test command (CI runs it): installs what is missing, then runs every stage
# in the table below, in order, each to its end even when an earlier one failed, and closes
# with one line per stage. The status is 1 when any stage failed.
# Usage: scripts/test.sh [STAGE...]   (default: all stages; names as in the table)
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test || exit 1
jobs=$(nproc 2>/dev/null || echo 2)

# GCC build, warnings as errors, every test; first, the sources laid out as .clang-format says.
stage_gcc() {
  local layout=0
  scripts/format.sh --check || layout=1
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON -DBUILD_TESTING=ON >/dev/null
  cmake --build build -j "$jobs"
  (cd build && ctest --output-on-failure -j "$jobs") && return "$layout"
}

# Clang build under AddressSanitizer and UndefinedBehaviorSanitizer: any report fails it.
configure_asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON -DBUILD_TESTING=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=ON -DBUILD_BENCH=OFF -DBUILD_FUZZ=ON >/dev/null
  cmake --build build-asan -j "$jobs"
}
stage_asan() {
  configure_asan
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  (cd build-asan && ctest --output-on-failure -j "$jobs")
}

# A bounded fuzzing run of every fuzz target, each from its seed corpus (fuzz/corpus/NAME for
# fuzz_NAME where that folder exists, else fuzz/corpus), FUZZ_SECONDS each.
stage_fuzz() {
  configure_asan
  local found=0 target name corpus
  for target in build-asan/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    found=1
    name=$(basename "$target")
    echo "== fuzzing $name for ${FUZZ_SECONDS:-60} s" >&2
    corpus=$(mktemp -d)
    if [ -d "fuzz/corpus/${name#fuzz_}" ]; then
      cp -r "fuzz/corpus/${name#fuzz_}/." "$corpus"/
    else
      find fuzz/corpus -maxdepth 1 -type f -exec cp {} "$corpus"/ \;
    fi
    "$target" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 "$corpus" >&2 ||
      { rm -rf "$corpus"; return 1; }
    rm -rf "$corpus"
  done
  [ "$found" = 1 ] || { echo "test.sh: no fuzz target in build-asan/fuzz" >&2; return 1; }
}

# The stages, in order: a name, then the command that runs it (a function above or a script).
# Adding a stage is adding one line here.
stages=(
  "gcc    stage_gcc"
  "asan   stage_asan"
  "fuzz   stage_fuzz"
  "web    scripts/web.sh test build"
)

selected=("$@")
results=()
failed=0
passed=0
for entry in "${stages[@]}"; do
  read -r name command <<<"$entry"
  if [ ${#selected[@]} -gt 0 ] && ! printf '%s\n' "${selected[@]}" | grep -qxF "$name"; then
    continue
  fi
  echo "== stage $name: $command" >&2
  start=$SECONDS
  # A subshell of its own with -e, so that a failing step ends this stage only. It stands
  # alone (not in an if or ||), which would switch -e off inside it.
  (
    set -e
    eval "$command"
  )
  status=$?
  took=$((SECONDS - start))
  if [ "$status" -eq 0 ]; then
    results+=("stage $name: passed ($took s)")
    passed=$((passed + 1))
  else
    results+=("stage $name: FAILED with status $status ($took s)")
    failed=$((failed + 1))
  fi
done
for n in "${selected[@]}"; do
  printf '%s\n' "${stages[@]}" | awk '{ print $1 }' | grep -qxF "$n" ||
    { results+=("stage $n: FAILED, no such stage"); failed=$((failed + 1)); }
done

echo
echo "== summary"
printf '%s\n' "${results[@]}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
