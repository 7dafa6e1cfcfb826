# xvfb.bash — what the window tests under Xvfb share, sourced by them: the failure line, the
# tools check, a working directory with height.raw that goes at exit (KEEP=1 keeps it), a
# display of their own, and the demo started in it and ended with Escape. The sourcing script
# sets `name`, `here` (its folder) and `demo` first.
fail() { echo "$name: $*" >&2; exit 1; }
# need_tools TOOL...: each must be on the PATH.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/deps.sh installs it)"
  done
}
# enter_workdir BUILD: a fresh directory holding BUILD's height.raw becomes the working one;
# at exit the demo ($demo_pid) and Xvfb ($xvfb_pid) are ended and the directory removed.
enter_workdir() {
  [ -f "$1/height.raw" ] || fail "no height.raw in $1"
  work=$(mktemp -d)
  xvfb_pid="" demo_pid=""
  trap leave_workdir EXIT
  cp "$1/height.raw" "$work/"
  cd "$work"
}
leave_workdir() {
  [ -n "$demo_pid" ] && end_process "$demo_pid"
  [ -n "$xvfb_pid" ] && end_process "$xvfb_pid"
  if [ -n "${KEEP:-}" ]; then echo "$name: kept $work" >&2; else rm -rf "$work"; fi
}
# end_process PID: SIGTERM, up to 3 s to go, then SIGKILL; never leaves it running. The demo
# goes before its X server, so that it ends the way a user's session ends it.
end_process() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# start_xvfb WxH: a display of our own, sets DISPLAY. The server takes a free number itself
# and writes it to the file once it accepts connections. A server that another one was just
# leaving can lose its socket file to the leaver (which closes its listeners, then unlinks the
# path the newcomer now holds); clients other than xdotool then cannot reach it. So the file is
# checked once things settle, and a server without it is replaced. -noreset: the server would
# reset whenever its last client goes, and a window opened in that moment finds no display.
try_xvfb() {
  : >display.txt
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>display.txt >xvfb.log 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s display.txt ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended at start: $(tail -3 xvfb.log)"
    sleep 0.1
  done
  [ -s display.txt ] || fail "Xvfb did not say its display within 10 s"
  export DISPLAY=":$(head -1 display.txt)"
  sleep 0.5
  [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && xdotool getdisplaygeometry >/dev/null 2>&1
}
start_xvfb() {
  local attempt
  for attempt in 1 2 3 4 5; do
    try_xvfb "$1" && return 0
    echo "$name: Xvfb on $DISPLAY lost its socket or does not answer; starting another (attempt $attempt)" >&2
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  fail "no usable Xvfb after 5 attempts"
}

# window_leak_rules COMMAND...: becomes the command (so run it in the background, where $! is
# then the command's), under the leak checker's rules for a window: what the window's system
# libraries keep till exit is theirs (full stacks, so that frames inside unloaded GL drivers
# still lead to the library that called them).
window_leak_rules() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0" \
  LSAN_OPTIONS="suppressions=$here/lsan-window.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    exec "$@"
}
# Starts the demo with the arguments and waits for its window: $win, $X, $Y, $WIDTH, $HEIGHT.
start_demo() {
  window_leak_rules "$demo" "$@" >stdout.txt 2>stderr.txt &
  demo_pid=$!
  # Its own mapped window: a search by class alone can meet the previous demo's window on its
  # way out, or the first window SDL makes and replaces for its renderer, gone a moment later.
  win="" geometry=""
  for _ in $(seq 100); do
    win=$(xdotool search --all --onlyvisible --pid "$demo_pid" --classname '^torulux$' 2>/dev/null | head -1) || true
    [ -n "$win" ] && geometry=$(xdotool getwindowgeometry --shell "$win" 2>/dev/null) && break
    kill -0 "$demo_pid" 2>/dev/null || fail "demo $* ended early: $(cat stderr.txt)"
    sleep 0.1
  done
  [ -n "$geometry" ] || fail "no window for demo $*"
  eval "$geometry"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))  # no window manager: keys follow the pointer
}
# Escape ends it with status 0.
end_demo() {
  xdotool key Escape
  demo_ends 0 Escape
}
# demo_ends STATUS WHAT: the demo ends (within 10 s) with STATUS, WHAT having ended it.
demo_ends() {
  local status=""
  for _ in $(seq 100); do
    kill -0 "$demo_pid" 2>/dev/null || { wait "$demo_pid" && status=0 || status=$?; break; }
    sleep 0.1
  done
  [ -n "$status" ] || fail "$2 did not end demo"
  demo_pid=""
  [ "$status" = "$1" ] || fail "$2 ended demo with status $status, not $1: $(cat stderr.txt)"
  # Its window is gone before the next one is looked for.
  for _ in $(seq 50); do xdotool search --classname '^torulux$' >/dev/null 2>&1 || return 0; sleep 0.1; done
}

# Pictures as one "r g b" line per frame pixel in 8 bits: a window's sampled at each frame
# pixel's centre (at 2x2.4, each frame row is 2.4 window rows high), a dump's through its PLTE.
to_rgb_lines() {  # <scale x> <scale y> [<left> <top>], a PNM on standard input
  pnmtoplainpnm | awk -v sx="$1" -v sy="$2" -v ox="${3:-0}" -v oy="${4:-0}" '
    NR == 1 { next } NR == 2 { w = $1; next } NR == 3 { max = $1; next }
    { for (i = 1; i <= NF; i++) v[n++] = $i }
    END { for (y = 0; y < 200; y++) { r = oy + int((y + 0.5) * sy)
            for (x = 0; x < 320; x++) { o = (r * w + ox + int((x + 0.5) * sx)) * 3
              printf "%d %d %d\n", v[o] * 255 / max + 0.5, v[o + 1] * 255 / max + 0.5, v[o + 2] * 255 / max + 0.5 } } }'
}
sample_png() { pngtopnm "$1" 2>/dev/null | to_rgb_lines 1 1; }
