#!/usr/bin/env bash
# web.sh — the demo as a web page (WebAssembly, built with emscripten), a static site.
#   scripts/web.sh              builds the site and serves it on 127.0.0.1, printing the address
#   scripts/web.sh build DIR    builds the site into DIR (index.html at its top) for any static host
#   scripts/web.sh test [NATIVE_BUILD]   builds it and tests it in headless chromium against the
#                               native program of NATIVE_BUILD (default build/, made if missing)
# Installs what it needs (scripts/deps.sh web; test: deps.sh test) when missing, as the other
# scripts do. The build lives in build-web/, its site in build-web/site/, the build without SIMD
# in build-web-plain/. WEB_SIMD=OFF builds the page's first choice without WebAssembly SIMD too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: scripts/web.sh [build DIR | test [NATIVE_BUILD]]" >&2; exit 2; }
mode=${1:-serve}
case $mode in
  serve) [ $# -eq 0 ] || usage ;;
  build) [ $# -eq 2 ] || usage ;;
  test) [ $# -le 2 ] || usage ;;
  *) usage ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/deps.sh" "$([ "$mode" = test ] && echo test || echo web)"
export NODE_PATH=/usr/share/nodejs  # where Debian's emcc finds its own JavaScript modules
build=$root/build-web
site=$build/site
toolchain=$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DWEB_SIMD="${WEB_SIMD:-ON}" >/dev/null
cmake --build "$build" -j "$jobs" >&2
# The same program without WebAssembly SIMD, for browsers without it (the page picks one by
# feature detection and fetches this one only then): its torulux.js is the same file, and so
# is the model build's torulux-model.js.
plain=$root/build-web-plain
cmake -S "$root" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DWEB_SIMD=OFF >/dev/null
cmake --build "$plain" -j "$jobs" --target torulux torulux-model torulux-record >&2
for program in torulux torulux-model torulux-record; do
  cp -- "$plain/site/$program.wasm" "$site/.$program-plain.wasm"
  mv -f -- "$site/.$program-plain.wasm" "$site/$program-plain.wasm"
done

case $mode in
  build)
    out=$2
    mkdir -p "$out"
    # The files are copied into a folder of the script's own made in DIR (mktemp: a name no one
    # can guess, mode 0700, so nothing planted in a shared DIR is followed), then each is renamed
    # into place once whole; the folder goes when the script ends, however it ends.
    stage=$(mktemp -d "$out/.site.XXXXXX")
    trap 'rm -rf -- "$stage"' EXIT
    cp -- "$site"/* "$stage"/
    for f in "$stage"/*; do mv -fT -- "$f" "$out/${f##*/}"; done
    echo "web.sh: the site is in $out; serve it from any static file host (index.html at its top)" >&2
    ;;
  test)
    native=${2:-$root/build}
    case $native in /*) ;; *) native=$PWD/$native ;; esac
    # The native frames to compare with: the demo, its height.raw and its icon (the site's).
    [ -f "$native/CMakeCache.txt" ] || cmake -S "$root" -B "$native" -G Ninja >/dev/null
    cmake --build "$native" -j "$jobs" --target demo height_raw icon >&2
    /usr/bin/python3 "$root/tests/web/test_page.py" "$site" "$native"
    # The README's pictures of the page and its layouts, from the site just tested.
    /usr/bin/python3 "$root/docs/make-web-image.py" "$site" >/dev/null
    ;;
  serve)
    port=${PORT:-8070}
    echo "web.sh: serving the page at http://127.0.0.1:$port/ (Ctrl-C stops; PORT=N picks another port)" >&2
    exec python3 "$root/scripts/serve.py" "$site" "$port"
    ;;
esac
