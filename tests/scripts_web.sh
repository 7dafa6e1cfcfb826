#!/usr/bin/env bash
# scripts_web.sh — scripts/web.sh's two ends against a site already built (the dependency check,
# emscripten and cmake are stand-ins): `build DIR` into a world-writable DIR where a link waits
# at every name a copy could go through, and its local server asked for paths that name no file
# of the site (a NUL, control bytes, dot segments, encoded slashes, a link out, overlong paths).
# Usage: bash scripts_web.sh [<demo exe> <build dir>]   (both unused)
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
fail() { echo "scripts_web: $*" >&2; exit 1; }

work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo/scripts" "$repo/build-web/site" "$repo/build-web-plain/site" "$work/fake"
cp "$here/../scripts/web.sh" "$here/../scripts/serve.py" "$repo/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/deps.sh"
printf '#!/bin/sh\necho "$FAKE_EM"\n' >"$work/fake/em-config"
printf '#!/bin/sh\nexit 0\n' >"$work/fake/cmake"
chmod 755 "$repo/scripts/deps.sh" "$work/fake"/*
names="index.html page.js torulux.js torulux.wasm height.raw"
for n in $names; do head -c 3000 /dev/urandom >"$repo/build-web/site/$n"; done
# The builds without SIMD, whose WebAssembly web.sh puts in the site as torulux-plain.wasm,
# torulux-model-plain.wasm and torulux-record-plain.wasm.
for n in torulux torulux-model torulux-record; do head -c 3000 /dev/urandom >"$repo/build-web-plain/site/$n.wasm"; done
names="$names torulux-plain.wasm torulux-model-plain.wasm torulux-record-plain.wasm"
web() { FAKE_EM=$work/em PATH=$work/fake:$PATH bash "$repo/scripts/web.sh" "$@"; }

# build: every name under which a copy could be written beforehand is a link to a file that
# must not change; the site arrives whole, as regular files, and nothing else is left behind.
out=$work/shared
mkdir -m 0777 "$out"
echo "keep me" >"$work/victim"
for n in $names; do
  ln -s "$work/victim" "$out/.$n.tmp"
  ln -s "$work/victim" "$out/.$n.part"
done
web build "$out" 2>"$work/err.txt" || fail "web.sh build failed: $(cat "$work/err.txt")"
[ "$(cat "$work/victim")" = "keep me" ] || fail "web.sh build wrote through a link planted in DIR"
for n in $names; do
  [ -f "$out/$n" ] && [ ! -L "$out/$n" ] || fail "$n is not a regular file in DIR"
  cmp -s "$repo/build-web/site/$n" "$out/$n" || fail "$n in DIR differs from the site's"
done
left=$(cd "$out" && ls -A | grep -v -e '\.tmp$' -e '\.part$' | sort | tr '\n' ' ')
[ "$left" = "$(tr ' ' '\n' <<<"$names" | sort | tr '\n' ' ')" ] || fail "DIR holds more than the site: $left"

# A copy that fails ends the build with its status and leaves no folder of its own behind.
ln -s "$work/absent" "$repo/build-web/site/zz-broken"
out2=$work/second
if web build "$out2" 2>/dev/null; then fail "web.sh build succeeded with a file it could not copy"; fi
[ -z "$(cd "$out2" && ls -A)" ] || fail "a failed build left $(cd "$out2" && ls -A) in DIR"
rm "$repo/build-web/site/zz-broken"

# serve: bad paths get 400, 404 or 414 and one log line each, never a traceback; the server
# goes on serving.
mkdir "$work/secret" && echo secret >"$work/secret/file"
ln -s "$work/secret" "$repo/build-web/site/out"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
PORT=$port web >"$work/serve.out" 2>"$work/serve.err" &
server=$!
python3 - "$port" "$repo/build-web/site/index.html" "$work/serve.err" <<'EOF' || fail "the local server: see above"
import re, socket, sys, time
port, index, log = int(sys.argv[1]), open(sys.argv[2], 'rb').read(), sys.argv[3]

def ask(method, path):
    for _ in range(100):  # until the server listens
        try:
            s = socket.create_connection(('127.0.0.1', port), timeout=10)
            break
        except ConnectionRefusedError:
            time.sleep(0.1)
    s.sendall(method + b' ' + path + b' HTTP/1.0\r\n\r\n')
    data = b''
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    m = re.match(rb'HTTP/1\.[01] (\d+) ', data)
    return int(m.group(1)) if m else None, data.split(b'\r\n\r\n', 1)[-1]

cases = [
    (b'GET', b'/index.html', 200),
    (b'GET', b'/%00', 400),
    (b'HEAD', b'/%00', 400),
    (b'GET', b'/index.html%00.png', 400),
    (b'GET', b'/a%0ab', 400),
    (b'GET', b'/a%1bb', 400),
    (b'GET', b'/%ff', 400),
    (b'GET', b'/..%2f..%2fetc%2fpasswd', 404),
    (b'GET', b'/%2e%2e/%2e%2e/etc/passwd', 404),
    (b'GET', b'/../index.html', 404),
    (b'GET', b'/out/..%5c..%5cvictim', 404),
    (b'GET', b'/out/file', 404),
    (b'GET', b'/' + b'a' * 2000, 414),
    (b'GET', b'/' + b'a' * 70000, 414),
    (b'GET', b'/' + b'a%2f' * 300, 414),
    (b'GET', b'/index.html?frames=%00', 200),
]
bad = []
for method, path, want in cases:
    got, body = ask(method, path)
    if got != want:
        bad.append('%s %s: %s, expected %s' % (method.decode(), path[:60].decode(), got, want))
    if want == 200 and body != index:
        bad.append('%s: not the site\'s file' % path.decode())
time.sleep(0.5)
lines = [l for l in open(log, errors='replace').read().splitlines() if not l.startswith('web.sh:')]
if any('Traceback' in l or 'Exception' in l for l in lines):
    bad.append('the log holds a traceback:\n' + '\n'.join(l[:200] for l in lines))
elif len(lines) != len(cases):
    bad.append('%d log lines for %d requests:\n%s' % (len(lines), len(cases), '\n'.join(l[:200] for l in lines)))
for b in bad:
    print('scripts_web: ' + b, file=sys.stderr)
sys.exit(1 if bad else 0)
EOF

echo "scripts_web: web.sh build follows no planted link and leaves nothing behind; its server refuses bad paths in one line each" >&2
