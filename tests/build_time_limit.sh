#!/usr/bin/env bash
# build_time_limit.sh — what the build's steps that run a program go through: a run that never
# ends (the demo holding a key the lit-model scene waits to see let go) is stopped at the limit
# and fails with a message; one that fails says its status; one that ends passes.
# Usage: bash build_time_limit.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
cd "$(realpath "$2")"
fail() { echo "build_time_limit: $*" >&2; exit 1; }
limited() { cmake -DLIMIT=2 -P "$here/../cmake/time_limit.cmake" -- "$@" >limited.txt 2>&1; }
said() { tr -s ' \n' '  ' <limited.txt | grep -qF "$1"; }  # CMake wraps its messages

limited "$demo" --headless --frames 80 --keys kpplus@10-99999999999 && fail "a run that never ends passed"
said "still running after 2 s, so stopped: $demo --headless" || fail "no message: $(cat limited.txt)"
limited "$demo" --bogus && fail "a failed run passed"
said "failed with status 2: $demo --bogus" || fail "no status: $(cat limited.txt)"
limited "$demo" --headless --frames 3 || fail "a run that ends failed: $(cat limited.txt)"
rm -f limited.txt
echo "build_time_limit: stopped at the limit with a message, a failure named, a run that ends passed" >&2
