#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: a GCC build, then a
# Clang build under AddressSanitizer and UndefinedBehaviorSanitizer (any report fails it),
# followed by a bounded fuzzing run of the IFF decoder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== GCC build and tests" >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Clang build and tests under AddressSanitizer + UndefinedBehaviorSanitizer" >&2
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=ON -DBUILD_BENCH=OFF -DBUILD_FUZZ=ON >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ -x build-asan/fuzz/fuzz_iff ]; then
  echo "== Fuzzing the IFF decoder for ${FUZZ_SECONDS:-60} s" >&2
  corpus=$(mktemp -d)
  cp fuzz/corpus/* "$corpus"/ 2>/dev/null || true
  build-asan/fuzz/fuzz_iff -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 "$corpus" >&2
  rm -rf "$corpus"
fi
echo "All tests passed." >&2
