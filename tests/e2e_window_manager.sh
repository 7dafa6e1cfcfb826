#!/usr/bin/env bash
# e2e_window_manager.sh — the window under a real window manager (openbox) in Xvfb: the title
# the manager shows is the UTF-8 one, in _NET_WM_NAME and WM_NAME alike, whatever locale the
# program was started in; the window's class and the messages say torulux, whatever the file
# the program was started from.
# Usage: bash e2e_window_manager.sh <demo exe> <build dir>
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
demo=$(realpath "$1")
build=$(realpath "$2")
name=e2e_window_manager
source "$here/support/xvfb.bash"
need_tools Xvfb xdotool xprop openbox
enter_workdir "$build"
start_xvfb 1280x1024

# The manager goes at exit after the demo, before the server.
wm_pid=""
trap '[ -n "$demo_pid" ] && end_process "$demo_pid"; demo_pid=""; [ -n "$wm_pid" ] && end_process "$wm_pid"; leave_workdir' EXIT
openbox --sm-disable >openbox.log 2>&1 &
wm_pid=$!
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || fail "openbox ended at start: $(tail -3 openbox.log)"
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not take the display"

# A property as xprop decodes it: the text between the quotes.
property() { xprop -id "$win" "$1" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'; }
title_re='^torulux — lit-model — mode 0 flat'

# The program under another name, as a copy in the build would be, started under the locale
# (a command and its words) with the arguments; sets $win once its window shows.
cp "$demo" ./renamed
start_in() {
  local locale=$1
  shift
  # shellcheck disable=SC2086  # the locale is a command and its words
  # Under the leak checker, what the window's system libraries keep is theirs (as start_demo).
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0" \
  LSAN_OPTIONS="suppressions=$here/lsan-window.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    $locale ./renamed "$@" >stdout.txt 2>stderr.txt &
  demo_pid=$!
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --all --onlyvisible --pid "$demo_pid" --classname '^torulux$' 2>/dev/null | head -1) || true
    [ -n "$win" ] && return 0
    kill -0 "$demo_pid" 2>/dev/null || fail "demo ended early ($locale): $(cat stderr.txt)"
    sleep 0.1
  done
  fail "no window ($locale)"
}
for locale in "env -u LANG -u LC_ALL -u LC_CTYPE" "env LC_ALL=C" "env LC_ALL=C.UTF-8"; do
  start_in "$locale" --scale 16
  net="" wm=""
  for _ in $(seq 50); do
    net=$(property _NET_WM_NAME) wm=$(property WM_NAME)
    [[ $net =~ $title_re ]] && [[ $wm =~ $title_re ]] && break
    sleep 0.1
  done
  xprop -id "$win" _NET_WM_NAME | grep -q '(UTF8_STRING)' || fail "_NET_WM_NAME is not UTF8_STRING ($locale)"
  [[ $net =~ $title_re ]] || fail "_NET_WM_NAME is '$net', not /$title_re/ ($locale)"
  [[ $wm =~ $title_re ]] || fail "WM_NAME is '$wm' as xprop reads it, not /$title_re/ ($locale)"
  class=$(xprop -id "$win" WM_CLASS | sed 's/^[^=]*= //')
  [ "$class" = '"torulux", "torulux"' ] || fail "WM_CLASS is $class, not torulux ($locale)"
  # SIGTERM presses Escape: the run ends with 143, whatever has the keyboard.
  kill -TERM "$demo_pid"
  for _ in $(seq 100); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
  status=0
  wait "$demo_pid" || status=$?
  demo_pid=""
  [ "$status" = 143 ] || fail "SIGTERM: status $status, not 143 ($locale): $(cat stderr.txt)"
  grep -q '^torulux: --scale 16 makes a ' stderr.txt || fail "the message does not name torulux: $(cat stderr.txt)"
  for _ in $(seq 50); do xdotool search --classname '^torulux$' >/dev/null 2>&1 || break; sleep 0.1; done
done
echo "e2e_window_manager: UTF-8 title in _NET_WM_NAME and WM_NAME, class torulux, in every locale" >&2
