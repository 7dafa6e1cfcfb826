#!/usr/bin/env bash
# scripts_deps.sh — scripts/deps.sh and scripts/run.sh against a faked package check: what is
# reported missing, when apt runs, and the apt-get line and status 1 when it cannot (no root,
# no sudo, apt failing), all before anything is built. Nothing is installed or removed: the
# package query, apt-get, sudo and cmake are stand-ins that log their calls.
# Usage: bash scripts_deps.sh [<demo exe> <build dir>]   (both unused)
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
fail() { echo "scripts_deps: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy of the scripts, so that another user can run them wherever this tree lives.
mkdir -p "$work/repo/scripts"
cp "$here/../scripts/deps.sh" "$here/../scripts/run.sh" "$work/repo/scripts/"

# Stand-ins. The package query reports every package installed except those in $FAKE_MISSING;
# apt-get, sudo and cmake append their arguments to $FAKE_LOG; apt-get exits $FAKE_APT_STATUS.
fake=$work/fake
mkdir -p "$fake"
cat >"$fake/dpkg-query" <<'EOF'
#!/usr/bin/env bash
for a in "$@"; do
  case $a in -*) continue ;; esac
  case " ${FAKE_MISSING:-} " in *" $a "*) continue ;; esac
  echo "$a install ok installed"
done
EOF
cat >"$fake/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_LOG"
exit "${FAKE_APT_STATUS:-0}"
EOF
cat >"$fake/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo $*" >>"$FAKE_LOG"
exec "$@"
EOF
cat >"$fake/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$FAKE_LOG"
exit 3
EOF
chmod 755 "$fake"/*

# Every command on PATH except sudo, for the runs where sudo must not exist.
nosudo=$work/nosudo
mkdir -p "$nosudo"
IFS=: read -ra dirs <<<"$PATH"
for d in "${dirs[@]}"; do
  [ -d "$d" ] || continue
  for f in "$d"/*; do
    n=${f##*/}
    [ "$n" = sudo ] || [ -e "$nosudo/$n" ] || [ ! -x "$f" ] || ln -s "$f" "$nosudo/$n"
  done
done
rm -f "$nosudo/sudo"
chmod 755 "$nosudo"

# Runs a script of the copy: <user: me|other> <sudo: with|without> <missing> <apt status> <script> [args]
# Prints its standard error to err.txt, its status to status.txt; the calls are in log.txt.
run() {
  local user=$1 sudo=$2 missing=$3 apt_status=$4
  shift 4
  local path=$fake:$PATH
  if [ "$sudo" = without ]; then rm -f "$fake/sudo.off"; mv "$fake/sudo" "$fake/sudo.off"; path=$fake:$nosudo; fi
  : >"$work/log.txt"
  chmod 666 "$work/log.txt"
  local as=()
  if [ "$user" = other ]; then
    # Some other user than root: the one this test runs as when that is not root.
    if [ "$EUID" -eq 0 ]; then as=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
  fi
  local status=0
  "${as[@]}" env -i HOME=/nonexistent PATH="$path" FAKE_MISSING="$missing" FAKE_APT_STATUS="$apt_status" \
    FAKE_LOG="$work/log.txt" bash "$work/repo/scripts/$@" >/dev/null 2>"$work/err.txt" || status=$?
  echo "$status" >"$work/status.txt"
  if [ "$sudo" = without ]; then mv "$fake/sudo.off" "$fake/sudo"; fi
}
status() { cat "$work/status.txt"; }
calls() { cat "$work/log.txt"; }
expect_status() { [ "$(status)" = "$1" ] || fail "$2: status $(status), not $1; stderr: $(cat "$work/err.txt")"; }
expect_no_call() { ! grep -q "^$1" "$work/log.txt" || fail "$2: $1 was called: $(calls)"; }
expect_apt_line() {  # <packages> <case>
  grep -qxF "  apt-get install -y --no-install-recommends $1" "$work/err.txt" ||
    fail "$2: no apt-get line for '$1' on stderr: $(cat "$work/err.txt")"
}

# Nothing missing: no apt call, for either set.
for set in run web test; do
  run me with "" 0 deps.sh "$set"
  expect_status 0 "deps.sh $set, nothing missing"
  [ ! -s "$work/log.txt" ] || fail "deps.sh $set, nothing missing: calls made: $(calls)"
done

# A non-root user without sudo, one package of the build missing: the line, status 1, before
# cmake is ever called; the same when apt fails (no network) as root or through sudo.
run other without "libsdl2-dev" 0 run.sh --scene bump
expect_status 1 "run.sh, no root, no sudo"
expect_apt_line "libsdl2-dev" "run.sh, no root, no sudo"
grep -q "neither root nor sudo" "$work/err.txt" || fail "run.sh, no root, no sudo: no reason given: $(cat "$work/err.txt")"
[ ! -s "$work/log.txt" ] || fail "run.sh, no root, no sudo: calls made: $(calls)"

if [ "$EUID" -eq 0 ]; then who=me; else who=other; fi
run "$who" with "libcli11-dev libpng-dev" 100 run.sh
expect_status 1 "run.sh, apt failing"
expect_apt_line "libpng-dev libcli11-dev" "run.sh, apt failing"
grep -q "^apt-get install .*libpng-dev libcli11-dev$" "$work/log.txt" || fail "run.sh, apt failing: apt-get not tried: $(calls)"
expect_no_call cmake "run.sh, apt failing"

# Only packages of the tests missing: run.sh installs nothing and goes on to build.
run other without "xvfb googletest clang" 0 run.sh
expect_no_call apt-get "run.sh, test packages missing"
grep -q "^cmake " "$work/log.txt" || fail "run.sh, test packages missing: it did not go on to build: $(calls)"
# ... while the test set installs exactly those.
run "$who" with "xvfb googletest" 0 deps.sh test
expect_status 0 "deps.sh test, two missing"
grep -qx "apt-get install -y -qq --no-install-recommends googletest xvfb" "$work/log.txt" ||
  fail "deps.sh test, two missing: not installed as expected: $(calls)"

# A non-root user with sudo installs through it.
run other with "cmake" 0 deps.sh run
expect_status 0 "deps.sh run through sudo"
grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install .* cmake$" "$work/log.txt" ||
  fail "deps.sh run through sudo: apt-get not run through sudo: $(calls)"

echo "scripts_deps: no apt call with nothing missing; the apt-get line and status 1 without root or sudo and when apt fails, before any build" >&2
