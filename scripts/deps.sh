#!/usr/bin/env bash
# deps.sh — checks the Debian packages the project needs and installs only the missing ones.
# Usage: scripts/deps.sh [run|web|test]
#   run   what building and running the program and its tools needs (scripts/run.sh)
#   web   what building and serving the web page needs (scripts/web.sh)
#   test  both, and what the tests, the benchmarks and the packaging checks add (the default)
# Nothing missing: no apt call at all. Something missing: apt-get as root, or through sudo;
# without either, or when apt fails, the apt-get line to run is printed and the status is 1.
set -euo pipefail

# One package a line, with what needs it.
run_packages=(
  build-essential    # C and C++ compilers, make
  cmake
  ninja-build
  pkg-config         # finds SDL2
  libsdl2-dev        # window, keyboard
  libpng-dev         # frame dumps, screenshots, --texture and --height pictures
  libjpeg62-turbo-dev  # --texture and --height pictures in JPEG
  libgif-dev         # recordings, gifcat
  libwebp-dev        # WebP recordings
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev  # MP4, WebM and MKV recordings
  libcli11-dev       # the program's options
  libtinyobjloader-dev  # --model FILE.obj
  libassimp-dev      # --model FILE.gltf, .glb, .stl, .ply
)
web_packages=(
  cmake
  ninja-build
  emscripten         # the web page: the program in WebAssembly
  libcli11-dev       # the height page's generator, run at build time
  python3            # serves the page (scripts/web.sh)
)
test_packages=(
  clang              # sanitizer build, fuzzing (and its runtimes: clang_runtime below)
  clang-format       # the sources' layout, checked by the GCC stage (scripts/format.sh)
  libgtest-dev googletest
  libbenchmark-dev
  libsdl2-image-dev  # benchmark peers
  netpbm xvfb xauth xdotool x11-apps  # window test
  x11-utils          # window features test: xprop reads the icon, size hints, title and class
  openbox            # window manager test: the title as a window manager shows it
  time python3       # benchmark scripts, the window features test's row heights
  lintian dpkg-dev file        # the .deb and its check (dpkg-shlibdeps)
  desktop-file-utils appstream man-db  # install test: .desktop, metainfo, man pages
  libxml2-utils      # install test: xmllint reads the screensaver's settings file
  chromium python3-websocket   # web page test: headless browser driven over its DevTools protocol
  python3-pybind11 python3-dev python3-numpy  # the Python module of the library and its tests
)

# The package of the sanitizer and fuzzer runtimes that match the clang in use: none when
# they are there, the default clang's when clang itself is still to come.
clang_runtime() {
  command -v clang >/dev/null || { echo libclang-rt-dev; return; }
  local lib
  lib=$(clang -print-file-name="libclang_rt.asan-$(uname -m).a" 2>/dev/null || true)
  [ -f "$lib" ] || echo "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
}

set_name=${1:-test}
case $set_name in
  run) packages=("${run_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${web_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: deps.sh [run|web|test]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null; then
  echo "deps.sh: no dpkg-query here, so no Debian packages to check; make sure the equivalents of" \
    "these are installed: ${packages[*]}" >&2
  exit 0
fi

installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p install ok installed" <<<"$installed" || missing+=("$p")
done
if [ "$set_name" = test ]; then
  runtime=$(clang_runtime)
  [ -z "$runtime" ] || missing+=("$runtime")
fi
[ ${#missing[@]} -eq 0 ] && exit 0

install_line="apt-get install -y --no-install-recommends ${missing[*]}"
give_up() {
  echo "deps.sh: $1. Install the missing packages as root with:" >&2
  echo "  $install_line" >&2
  exit 1
}

as_root=()
if [ "$EUID" -ne 0 ]; then
  command -v sudo >/dev/null || give_up "missing ${missing[*]}, and neither root nor sudo is available"
  as_root=(sudo)
fi
echo "deps.sh: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq >&2 || echo "deps.sh: apt-get update failed; trying the install anyway" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 ||
  give_up "apt-get failed"
