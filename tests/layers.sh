#!/usr/bin/env bash
# layers.sh — the build's layers as the sources and the binaries show them: no file under
# engine/ includes an SDL, libpng or giflib header, no file under engine/fastpoly includes one of
# engine/poly (the fills there are built on the fast forms, not the other way round), no file
# under platform/ includes an engine or demo header, only the window's platform files include
# SDL2's or the window's headers, the engine's archive wants no symbol of those libraries, and
# neither the demo (its window opens SDL2 at run time), the library, the Python module, the image
# tools nor the fuzz targets link SDL2.
# Usage: bash layers.sh <demo exe> <build dir>; LAYERS_ROOT names another source tree to read.
set -euo pipefail
root=${LAYERS_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
build=$(realpath "$2")
bad=0
fail() { echo "layers: $*" >&2; bad=1; }
for tool in grep readelf nm; do
  command -v "$tool" >/dev/null || { echo "layers: '$tool' is missing" >&2; exit 1; }
done

media_header='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL[^">]*|SDL2/[^">]*|png\.h|pngconf\.h|gif_lib\.h)[">]'
if found=$(grep -rEn --include='*.cpp' --include='*.h' --include='*.inc' "$media_header" "$root/engine"); then
  fail "the engine includes a platform library's header:"$'\n'"$found"
fi
poly_header='^[[:space:]]*#[[:space:]]*include[[:space:]]*"(engine/poly/|\.\./poly/)'
if found=$(grep -rEn "$poly_header" "$root/engine/fastpoly"); then
  fail "engine/fastpoly includes a file of engine/poly:"$'\n'"$found"
fi
layer_header='^[[:space:]]*#[[:space:]]*include[[:space:]]*"(engine|demo)/'
if found=$(grep -rEn --include='*.cpp' --include='*.h' "$layer_header" "$root/platform"); then
  fail "the platform layer includes an engine or demo header:"$'\n'"$found"
fi

# Within the platform layer the window is the one part that knows SDL2: only its files include
# an SDL header or the window's own headers; the session and its display interface know neither.
window_files='/platform/(display_window\.cpp|keyboard\.(cpp|h)|gamepad\.(cpp|h)|replay\.cpp|sdl_library\.(cpp|h)|window(_hooks)?\.h):'
window_header='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL[^">]*|platform/(window|window_hooks|keyboard|gamepad|sdl_library)\.h)[">]'
if found=$(grep -rEn --include='*.cpp' --include='*.h' --include='*.inc' "$window_header" "$root/platform" |
  grep -Ev "$window_files"); then
  fail "a platform file outside the window includes SDL2 or a window header:"$'\n'"$found"
fi

engine_lib=$(find "$build" -maxdepth 2 -name libengine.a | head -n 1)
if [ -z "$engine_lib" ]; then
  fail "no libengine.a in $build"
elif found=$(nm -u "$engine_lib" 2>/dev/null | grep -E ' (SDL_|png_|E?DGif|EGif|Gif)' | sort -u); then
  fail "the engine wants symbols of SDL2, libpng or giflib:"$'\n'"$found"
fi

# A binary links SDL2 when its link command names it (the linker may drop a library nothing
# uses, so the command is what shows the build's graph) or its dynamic section needs it.
links_sdl() {
  local name=${1#"$build"/}
  if [ -f "$build/build.ninja" ] && command -v ninja >/dev/null &&
    ninja -C "$build" -t commands "$name" 2>/dev/null | tail -n 1 | grep -q 'SDL2'; then
    return 0
  fi
  readelf -d "$1" 2>/dev/null | grep -q 'NEEDED.*\[libSDL2'
}
checked=0
for exe in "$build/demo" "$build"/libtorulux.so "$build"/python/torulux*.so "$build/iff2png" "$build/gifcat" \
  "$build"/fuzz/fuzz_*; do
  [ -f "$exe" ] || continue
  checked=$((checked + 1))
  links_sdl "$exe" && fail "$(basename "$exe") links SDL2"
done
[ -x "$build/iff2png" ] || fail "no iff2png in $build"
[ -x "$build/demo" ] || fail "no demo in $build"
# The window test links SDL2 itself: a check that misses it reads the wrong section.
[ ! -x "$build/tests/test_window" ] || links_sdl "$build/tests/test_window" ||
  fail "test_window does not link SDL2: is the check reading the wrong section?"

[ "$bad" = 0 ] && echo "layers: sources and $checked programs, libraries and fuzz binaries keep to their layers"
exit "$bad"
