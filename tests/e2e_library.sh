#!/usr/bin/env bash
# e2e_library.sh — libtorulux as a user installs it: its components staged with DESTDIR, the
# examples built against the staged install through pkg-config and through its CMake package,
# and run; the Python examples run with the staged module.
# Usage: bash e2e_library.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
build=$(realpath "$2")
fail() { echo "e2e_library: $*" >&2; exit 1; }
for tool in cmake pkg-config cc c++ file; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/deps.sh installs it)"
done
# A sanitized library needs the sanitizer's runtime in every program: the plain build checks this.
if grep -q '^SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "e2e_library: skipped in a sanitizer build"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
for component in Unspecified library development python; do
  DESTDIR="$stage" cmake --install "$build" --prefix /usr --component "$component" >>"$work/install.log" ||
    fail "cmake --install --component $component failed: $(tail -5 "$work/install.log")"
done
prefix="$stage/usr"
pc=$(find "$prefix" -name torulux.pc) || true
[ -n "$pc" ] || fail "no torulux.pc installed"
libdir=$(dirname "$(dirname "$pc")")
for f in "$prefix/include/torulux.h" "$prefix/include/torulux/engine/poly/poly.h" "$libdir/libtorulux.a" \
  "$libdir/cmake/torulux/toruluxConfig.cmake" "$prefix/share/doc/libtorulux-dev/library.md"; do
  [ -f "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
[ -z "$(find "$prefix/include" -name '*_internal.h')" ] || fail "internal headers are installed"
soname=$(readelf -d "$libdir/libtorulux.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libtorulux.so.1 ] || fail "the SONAME is '$soname'"
exported=$(nm -D --defined-only "$libdir/libtorulux.so.1" | awk '$2 == "T" {print $3}' | grep -v '^torulux_' || true)
[ -z "$exported" ] || fail "the shared library exports more than the C interface: $exported"
page="$prefix/share/torulux/height.raw"
export LD_LIBRARY_PATH="$libdir"

check_outputs() {  # dir
  for m in 0 1 2 3 4 5 6; do
    file "$1/torus-$m.png" | grep -q 'PNG image data, 1600 x 1200, 8-bit/color RGB' || fail "$1/torus-$m.png: $(file "$1/torus-$m.png")"
  done
  cmp -s "$1/torus-0.png" "$1/torus-1.png" && fail "modes 0 and 1 drew the same picture"
  head -c 15 "$1/quads.pgm" | grep -q 'P5' || fail "no quads.pgm"
}

# pkg-config, the shared library for C and the static one for the engine's C++ functions.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
mkdir "$work/pc"
cc -std=c11 -Wall -Wextra -Werror "$here/../examples/torus_modes.c" $(pkg-config --cflags --libs torulux libpng) \
  -o "$work/pc/torus_modes" || fail "torus_modes.c does not build through pkg-config"
c++ -std=c++20 -Wall -Wextra -Werror "$here/../examples/quads.cpp" $(pkg-config --cflags torulux) \
  "$(pkg-config --variable=libdir torulux)/libtorulux.a" $(pkg-config --static --libs-only-l torulux | sed 's/-ltorulux//') \
  -o "$work/pc/quads" || fail "quads.cpp does not build through pkg-config"
(cd "$work/pc" && ./torus_modes "$page" . >/dev/null && ./quads quads.pgm >/dev/null) || fail "the pkg-config examples failed"
check_outputs "$work/pc"

# The CMake package.
cmake -S "$here/../examples" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 ||
  fail "the examples do not configure: $(tail -5 "$work/cmake.log")"
cmake --build "$work/cm" >>"$work/cmake.log" 2>&1 || fail "the examples do not build: $(tail -5 "$work/cmake.log")"
(cd "$work/cm" && ./torus_modes "$page" . >/dev/null && ./quads quads.pgm >/dev/null) || fail "the CMake examples failed"
check_outputs "$work/cm"
cmp -s "$work/pc/torus-3.png" "$work/cm/torus-3.png" || fail "the two builds drew different pictures"

# Python, with the interpreter the module is built for.
module=$(find "$prefix" -name 'torulux*.so' -path '*dist-packages*')
[ -n "$module" ] || fail "no Python module installed"
export PYTHONPATH=$(dirname "$module")
python=/usr/bin/python3
(cd "$work" && "$python" "$here/../examples/contact_sheet.py" "$page" sheet.png >/dev/null) || fail "contact_sheet.py failed"
file "$work/sheet.png" | grep -q 'PNG image data, 5600 x 3000' || fail "sheet.png: $(file "$work/sheet.png")"
(cd "$work" && "$python" "$here/../examples/bump_light.py" "$page" light >/dev/null) || fail "bump_light.py failed"
if [ -f "$work/light.csv" ]; then
  [ "$(wc -l <"$work/light.csv")" = 80 ] || fail "light.csv does not hold 80 points"
  [ "$(sed -n 20p "$work/light.csv")" = "280,100" ] || fail "the light did not move right: $(sed -n 20p "$work/light.csv")"
else
  file "$work/light.png" | grep -q 'PNG image' || fail "no light.png"
fi
echo "e2e_library: staged install; examples built and run through pkg-config and CMake; Python examples run"
