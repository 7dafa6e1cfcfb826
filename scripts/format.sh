#!/usr/bin/env bash
# format.sh — lays out the project's C++ sources as .clang-format says.
# Usage: scripts/format.sh           rewrite every source in place
#        scripts/format.sh --check   change nothing; list the files that differ, status 1 if any
# The generated mesh tables (demo/objects) are left as their generator writes them.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "format.sh: '$format' not found (Debian: clang-format)" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.inc' ':!demo/objects/*')
if [ "${1:-}" = --check ]; then
  bad=0
  for f in "${files[@]}"; do
    if ! "$format" --style=file "$f" | cmp -s - "$f"; then echo "format.sh: '$f' is not laid out as .clang-format says" >&2; bad=1; fi
  done
  [ "$bad" = 0 ] && echo "format.sh: ${#files[@]} files laid out as .clang-format says" >&2
  exit "$bad"
fi
"$format" --style=file -i "${files[@]}"
