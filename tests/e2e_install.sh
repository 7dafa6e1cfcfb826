#!/usr/bin/env bash
# e2e_install.sh — the install as a user gets it: `cmake --install` into a temporary prefix, the
# installed torulux started headless from another working directory (it finds its data and draws
# what the build's demo draws), the manual pages rendered, the menu entry and the metainfo
# validated, the icon a square picture, the bash completion sourced; then the .debs: the program's with the same files, the
# library's, its -dev package's and the Python module's each with its own, their fields, lintian,
# the library's symbols, and an example built against them unpacked. The install runs under
# umask 000 and the .debs are made under umask 077: either way directories are 0755, programs
# 0755 and data 0644.
# Usage: bash e2e_install.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
fail() { echo "e2e_install: $*" >&2; exit 1; }
for tool in cmake cpack man xmllint desktop-file-validate appstreamcli dpkg dpkg-deb dpkg-architecture dpkg-gensymbols lintian \
  file cmp pkg-config cc ldd; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/deps.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/staged prefix/usr"
(umask 000 && cmake --install "$build" --prefix "$prefix" >"$work/install.log") ||
  fail "cmake --install failed: $(tail -5 "$work/install.log")"

expected="bin/torulux bin/iff2png bin/gifcat bin/mkheight
share/torulux/height.raw share/torulux/attract/shadow.keys share/torulux/attract/bump.keys
share/torulux/attract/bsp.keys share/torulux/attract/frustum.keys
share/man/man6/torulux.6.gz share/man/man1/iff2png.1.gz share/man/man1/gifcat.1.gz share/man/man1/mkheight.1.gz
share/applications/torulux.desktop share/metainfo/org.example.torulux.metainfo.xml
share/icons/hicolor/256x256/apps/torulux.png
share/doc/torulux/copyright share/doc/torulux/changelog.gz
share/bash-completion/completions/torulux share/bash-completion/completions/iff2png
share/bash-completion/completions/gifcat share/bash-completion/completions/mkheight
share/xscreensaver/config/torulux.xml"
for f in $expected; do [ -f "$prefix/$f" ] || fail "not installed: $f"; done
for f in torulux iff2png gifcat mkheight; do [ -x "$prefix/bin/$f" ] || fail "bin/$f is not executable"; done
# The screensaver: the program under its name in the folder the screensaver program runs from.
[ "$(readlink "$prefix/libexec/xscreensaver/torulux")" = ../../bin/torulux ] ||
  fail "libexec/xscreensaver/torulux is not a link to ../../bin/torulux"
xmllint --noout "$prefix/share/xscreensaver/config/torulux.xml" || fail "the screensaver's settings file is not XML"
staged=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
links=$(cd "$prefix" && find . -type l | sed 's|^\./||' | sort)
[ "$staged" = "$(tr ' ' '\n' <<<"$expected" | sort)" ] || fail "installed files differ from the expected ones: $staged"
# Lines "PERMISSIONS ./usr/PATH" as ls shows them; those that are not 0755 for a directory or a
# program (bin/), 0644 for the rest.
wrong_modes() {
  awk '{ p = $2; sub(/^\.\/usr\//, "", p)
         want = $1 ~ /^d/ ? "drwxr-xr-x" : p ~ /^bin\// ? "-rwxr-xr-x" : "-rw-r--r--"
         if ($1 != want) print $1, $2 }'
}
modes=$(find "$work/staged prefix" -mindepth 1 ! -type l -printf '%M ./%P\n' | wrong_modes)
[ -z "$modes" ] || fail "installed under umask 000 with the wrong modes (0755 directories and programs, 0644 data): $modes"

# Started from elsewhere, the installed program reads its own data file, and draws the frames
# the build's demo draws from the build's page.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && "$prefix/bin/torulux" --headless --scene bump --frames 3 --dump frames \
  >stdout.txt 2>stderr.txt) || fail "the installed torulux failed: $(cat "$work/elsewhere/stderr.txt")"
line=$(cat "$work/elsewhere/stdout.txt")
case $line in
  "Reading '$prefix/share/torulux/height.raw' at "*:OK) ;;
  *) fail "the installed torulux did not read its installed data: $line" ;;
esac
(cd "$build" && "$demo" --headless --scene bump --frames 3 --dump "$work/reference" >/dev/null)
cmp -s "$work/elsewhere/frames/frame-00002.png" "$work/reference/frame-00002.png" ||
  fail "the installed torulux draws other frames than the build's demo"

# The manual pages render without a warning, and the program's names every option it has.
for page in "$prefix"/share/man/man*/*.gz; do
  MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/man.err" || fail "man -l $page failed"
  [ ! -s "$work/man.err" ] || fail "$(basename "$page") renders with warnings: $(cat "$work/man.err")"
  grep -q "^NAME" "$work/page.txt" || fail "$(basename "$page") has no NAME section"
done
gzip -dc "$prefix/share/man/man6/torulux.6.gz" >"$work/torulux.6"
options=$("$demo" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
for o in $options; do
  grep -qF -- "${o//-/\\-}" "$work/torulux.6" || fail "torulux.6 does not document $o (docs/man/torulux.6.in)"
done

# The bash completion: sourced, it completes torulux's options and the words of --scene.
completion=$prefix/share/bash-completion/completions/torulux
# The words bash offers for the command line "$@" (its last word the one completed).
completed() {
  bash -c 'source "$1" && shift && COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) && _torulux && echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
bash -c 'source "$1" && complete -p torulux' _ "$completion" >"$work/complete.txt" 2>&1 ||
  fail "sourcing $completion gives no completion of torulux: $(cat "$work/complete.txt")"
[[ " $(completed torulux --sc) " == *" --scene "* ]] || fail "'torulux --sc' does not complete to --scene: $(completed torulux --sc)"
[ "$(completed torulux --scene '' | tr ' ' '\n' | sort | paste -sd ' ')" = "bsp bump frustum shadow" ] ||
  fail "'torulux --scene ' does not complete to the four scenes: $(completed torulux --scene '')"

desktop-file-validate "$prefix/share/applications/torulux.desktop" >"$work/desktop.txt" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/desktop.txt")"
appstreamcli validate --no-net "$prefix/share/metainfo/org.example.torulux.metainfo.xml" >"$work/as.txt" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/as.txt")"
file "$prefix/share/icons/hicolor/256x256/apps/torulux.png" | grep -q "PNG image data, 256 x 256" ||
  fail "the icon is no 256x256 PNG: $(file "$prefix/share/icons/hicolor/256x256/apps/torulux.png")"

# The .debs: cpack makes the program's under its own name, and one for each of the library's
# components. The program's holds the same files as the install under /usr, depends on the
# libraries it links, passes lintian.
(umask 077 && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  fail "cpack failed: $(tail -5 "$work/cpack.log")"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
packages="torulux libtorulux1 libtorulux-dev"
if compgen -G "$build/python/torulux*.so" >/dev/null; then packages="$packages python3-torulux"; fi
made=$(cd "$work/package" && ls -- *.deb | sort)
[ "$made" = "$(for p in $packages; do echo "${p}_${version}_${arch}.deb"; done | sort)" ] ||
  fail "cpack made other packages than $packages: $made"
deb=$work/package/torulux_${version}_${arch}.deb
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
[ "$packaged" = "$(sort <<<"$staged"$'\n'"$links")" ] || fail "the .deb holds other files than the install: $packaged"

# Every package: directories and programs 0755, the rest 0644 (links aside); its name, section and
# dependencies; lintian. The file lists: each of the package's patterns (extended regular
# expressions over the paths under /usr) names at least one of its files, and each of its files
# matches one of them; no file is in two packages.
multiarch=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
engine_headers=$(cd "$here/../engine" && find . -name '*.h' ! -name '*_internal.h' | sed 's|^\./|include/torulux/engine/|' | sort)
docs() { echo "share/doc/$1/copyright share/doc/$1/changelog.gz"; }
declare -A section=([torulux]=graphics [libtorulux1]=libs [libtorulux-dev]=libdevel [python3-torulux]=python)
declare -A depends=([torulux]=libsdl2 [libtorulux1]=libstdc++6
  [libtorulux-dev]="libtorulux1 (= $version)" [python3-torulux]="libtorulux1 (= $version)|python3-numpy|python3 (")
declare -A files=([torulux]="$(tr '\n' ' ' <<<"$staged"$'\n'"$links")"
  [libtorulux1]="$multiarch/libtorulux\\.so\\.1 $multiarch/libtorulux\\.so\\.$version $(docs libtorulux1)"
  [libtorulux-dev]="include/torulux\\.h $(tr '\n' ' ' <<<"$engine_headers") $multiarch/libtorulux\\.a
    $multiarch/libtorulux\\.so $multiarch/pkgconfig/torulux\\.pc $multiarch/cmake/torulux/torulux(Config|ConfigVersion|Targets)\\.cmake
    $multiarch/cmake/torulux/toruluxTargets-[a-z]+\\.cmake $(docs libtorulux-dev) share/doc/libtorulux-dev/library\\.md"
  [python3-torulux]="lib/python3/dist-packages/torulux\\.cpython-[0-9]+-[a-z0-9_]+-linux-gnu\\.so $(docs python3-torulux)")
for p in $packages; do
  deb=$work/package/${p}_${version}_${arch}.deb
  modes=$(dpkg-deb -c "$deb" | awk '$1 !~ /^l/ { print $1, $6 }' | wrong_modes)
  [ -z "$modes" ] || fail "$p: the .deb made under umask 077 holds the wrong modes: $modes"
  [ "$(dpkg-deb -f "$deb" Package)" = "$p" ] || fail "$p: the package is called $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Section)" = "${section[$p]}" ] || fail "$p: its section is $(dpkg-deb -f "$deb" Section)"
  IFS='|' read -ra wanted <<<"${depends[$p]}"
  for d in "${wanted[@]}"; do
    dpkg-deb -f "$deb" Depends | grep -qF "$d" || fail "$p does not depend on '$d': $(dpkg-deb -f "$deb" Depends)"
  done
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort >"$work/$p.files"
  for pattern in ${files[$p]}; do
    grep -qxE "$pattern" "$work/$p.files" || fail "$p does not hold $pattern: $(cat "$work/$p.files")"
  done
  other=$(grep -vxE "$(tr ' ' '\n' <<<"${files[$p]}" | grep . | paste -sd '|')" "$work/$p.files" || true)
  [ -z "$other" ] || fail "$p holds files not its own: $other"
  lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian $p: $(cat "$work/lintian.txt")"
done
shared=$(cat "$work"/*.files | sort | uniq -d)
[ -z "$shared" ] || fail "files in two packages: $shared"

# The library's package: its shlibs, its ldconfig trigger, and a symbols file that names exactly
# what the library exports (dpkg-gensymbols fails on any difference).
mkdir -p "$work/lib/debian"
deb=$work/package/libtorulux1_${version}_${arch}.deb
dpkg-deb -R "$deb" "$work/lib/tree"
grep -qx "libtorulux 1 libtorulux1 (>= $version)" "$work/lib/tree/DEBIAN/shlibs" || fail "libtorulux1's shlibs: $(cat "$work/lib/tree/DEBIAN/shlibs")"
grep -qx "activate-noawait ldconfig" "$work/lib/tree/DEBIAN/triggers" || fail "libtorulux1 does not trigger ldconfig"
printf 'Source: torulux\n\nPackage: libtorulux1\nArchitecture: any\n' >"$work/lib/debian/control"
(cd "$work/lib" && dpkg-gensymbols -plibtorulux1 -v"$version" -Ptree -Itree/DEBIAN/symbols -c4 -O"$work/lib/symbols" \
  -etree/usr/"$multiarch"/libtorulux.so."$version" >"$work/gensymbols.txt" 2>&1) ||
  fail "libtorulux1's symbols file differs from the library's exports (data/libtorulux1.symbols): $(cat "$work/gensymbols.txt")"

# The packages unpacked into a scratch root: an example built against the -dev package, through
# pkg-config and through its CMake package, runs with the library package's library and the
# program package's height page; the Python module imports from it and runs. A sanitized library
# needs the sanitizer's runtime in every program: the plain build checks this.
if grep -q '^SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "e2e_install: the staged install and the .debs check out; no example built against them in a sanitizer build" >&2
  exit 0
fi
root=$work/root
for p in $packages; do dpkg -x "$work/package/${p}_${version}_${arch}.deb" "$root"; done
export LD_LIBRARY_PATH=$root/usr/$multiarch
page=$root/usr/share/torulux/height.raw
mkdir "$work/pc-out" "$work/cm-out"
cc -std=c11 -Wall -Wextra -Werror "$here/../examples/torus_modes.c" \
  $(PKG_CONFIG_PATH="$root/usr/$multiarch/pkgconfig" pkg-config --cflags --libs torulux libpng) -o "$work/torus_modes" ||
  fail "torus_modes.c does not build against the -dev package through pkg-config"
ldd "$work/torus_modes" | grep -q "libtorulux.so.1 => $root/" || fail "torus_modes does not load the package's library: $(ldd "$work/torus_modes")"
"$work/torus_modes" "$page" "$work/pc-out" >/dev/null || fail "torus_modes built against the packages failed"
cmake -S "$here/../examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/examples.log" 2>&1 &&
  cmake --build "$work/examples" --target torus_modes >>"$work/examples.log" 2>&1 ||
  fail "the examples do not build against the -dev package through its CMake package: $(tail -5 "$work/examples.log")"
grep -q "^torulux_DIR:PATH=$root/usr/$multiarch/cmake/torulux" "$work/examples/CMakeCache.txt" ||
  fail "the examples found another torulux package: $(grep ^torulux_DIR "$work/examples/CMakeCache.txt")"
"$work/examples/torus_modes" "$page" "$work/cm-out" >/dev/null || fail "torus_modes built with CMake against the packages failed"
cmp -s "$work/pc-out/torus-3.png" "$work/cm-out/torus-3.png" || fail "the two builds against the packages drew different pictures"
if [[ $packages == *python3-torulux* ]]; then
  PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c "
import torulux
assert torulux.__file__.startswith('$root/'), torulux.__file__
with torulux.Run(scene='bump', page='$page') as run:
    run.run(2)
    assert run.frame().shape == (200, 320)
" >"$work/python.txt" 2>&1 || fail "the packaged Python module does not run: $(cat "$work/python.txt")"
fi

echo "e2e_install: the staged install runs from anywhere and finds its data; man pages, menu entry, metainfo and icon check out; the .debs ($packages) hold their own files, pass lintian, and build and run an example unpacked" >&2
