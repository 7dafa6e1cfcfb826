#!/usr/bin/env bash
# e2e_install.sh — the install as a user gets it: `cmake --install` into a temporary prefix, the
# installed torulux started headless from another working directory (it finds its data and draws
# what the build's demo draws), the manual pages rendered, the menu entry and the metainfo
# validated, the icon a square picture; then the .deb: the same files, its fields, lintian. The
# install runs under umask 000 and the .deb is made under umask 077: either way directories are
# 0755, programs 0755 and data 0644.
# Usage: bash e2e_install.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
fail() { echo "e2e_install: $*" >&2; exit 1; }
for tool in cmake cpack man desktop-file-validate appstreamcli dpkg-deb lintian file cmp; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/deps.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/staged prefix/usr"
(umask 000 && cmake --install "$build" --prefix "$prefix" >"$work/install.log") ||
  fail "cmake --install failed: $(tail -5 "$work/install.log")"

expected="bin/torulux bin/iff2png bin/gifcat bin/mkheight
share/torulux/height.raw
share/man/man6/torulux.6.gz share/man/man1/iff2png.1.gz share/man/man1/gifcat.1.gz share/man/man1/mkheight.1.gz
share/applications/torulux.desktop share/metainfo/org.example.torulux.metainfo.xml
share/icons/hicolor/256x256/apps/torulux.png
share/doc/torulux/copyright share/doc/torulux/changelog.gz"
for f in $expected; do [ -f "$prefix/$f" ] || fail "not installed: $f"; done
for f in torulux iff2png gifcat mkheight; do [ -x "$prefix/bin/$f" ] || fail "bin/$f is not executable"; done
staged=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$staged" = "$(tr ' ' '\n' <<<"$expected" | sort)" ] || fail "installed files differ from the expected ones: $staged"
# Lines "PERMISSIONS ./usr/PATH" as ls shows them; those that are not 0755 for a directory or a
# program (bin/), 0644 for the rest.
wrong_modes() {
  awk '{ p = $2; sub(/^\.\/usr\//, "", p)
         want = $1 ~ /^d/ ? "drwxr-xr-x" : p ~ /^bin\// ? "-rwxr-xr-x" : "-rw-r--r--"
         if ($1 != want) print $1, $2 }'
}
modes=$(find "$work/staged prefix" -mindepth 1 -printf '%M ./%P\n' | wrong_modes)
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

desktop-file-validate "$prefix/share/applications/torulux.desktop" >"$work/desktop.txt" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/desktop.txt")"
appstreamcli validate --no-net "$prefix/share/metainfo/org.example.torulux.metainfo.xml" >"$work/as.txt" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/as.txt")"
file "$prefix/share/icons/hicolor/256x256/apps/torulux.png" | grep -q "PNG image data, 256 x 256" ||
  fail "the icon is no 256x256 PNG: $(file "$prefix/share/icons/hicolor/256x256/apps/torulux.png")"

# The .deb holds the same files under /usr, depends on the libraries it links, passes lintian.
(umask 077 && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  fail "cpack failed: $(tail -5 "$work/cpack.log")"
deb=$(ls "$work"/package/*.deb)
modes=$(dpkg-deb -c "$deb" | awk '{ print $1, $6 }' | wrong_modes)
[ -z "$modes" ] || fail "the .deb made under umask 077 holds the wrong modes: $modes"
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
[ "$packaged" = "$staged" ] || fail "the .deb holds other files than the install: $packaged"
[ "$(dpkg-deb -f "$deb" Package)" = torulux ] || fail "the package is not called torulux"
dpkg-deb -f "$deb" Depends | grep -q libsdl2 || fail "the package does not depend on SDL2: $(dpkg-deb -f "$deb" Depends)"
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian: $(cat "$work/lintian.txt")"

echo "e2e_install: the staged install runs from anywhere and finds its data; man pages, menu entry, metainfo and icon check out; the .deb holds the same files and passes lintian" >&2
