#!/usr/bin/env python3
"""web-bench.py — passes per second of the web page's benchmark mode (the same --benchmark timing
as natively, in WebAssembly) under headless chromium, for every scene and fill mode: RUNS runs per
case, round after round of every case, one JSON line per case (kind "web") appended to OUT.
Usage: bench/web-bench.py SITE_DIR OUT LABEL [RUNS] [FRAMES]; CHROMIUM names the browser to start
(a wrapper that pins it, say)."""
import json
import os
import sys
import time
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, '..', 'tests', 'web')]
import browser  # noqa: E402
import passes  # noqa: E402

MODES = ['flat', 'gouraud', 'highlight', 'texture', 'environment', 'bump', 'bump_env']


def cases():
    for m, name in enumerate(MODES):
        keys = ','.join('kpplus@%d' % (2 * k) for k in range(m))
        yield 'shadow/%d_%s' % (m, name), 'shadow', keys
    for scene in ('bump', 'bsp', 'frustum'):
        yield scene, scene, ''


def run_once(page, base, scene, keys, frames):
    params = {'scene': scene, 'benchmark': '', 'frames': frames}
    if keys:
        params['keys'] = keys
    page.errors.clear()
    page.goto(base + 'index.html?' + urllib.parse.urlencode(params))
    deadline = time.time() + 600
    while not page.eval('torulux.ended'):
        if time.time() > deadline:
            raise browser.Failure('%s %s: no end within 600 s' % (scene, keys))
        time.sleep(0.2)
    output, status = page.eval('torulux.output') or [], page.eval('torulux.status')
    figures = [passes.parse(line) for line in output if passes.parse(line)]
    # A run that failed is an error, not a run fewer: its case would show the other runs' figures.
    if status != 0 or not figures or page.errors:
        raise browser.Failure('%s %s: status %s, output %s, errors %s' % (scene, keys, status, output, page.errors))
    return figures[-1]


def main():
    site, out, label = sys.argv[1], sys.argv[2], sys.argv[3]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    frames = int(sys.argv[5]) if len(sys.argv) > 5 else 20000
    # Served cross-origin isolated: the page's clock then counts in microseconds, not in tenths of a
    # millisecond, which the per-pass median, min and max need.
    server, base = browser.serve(site, {'Cross-Origin-Opener-Policy': 'same-origin',
                                        'Cross-Origin-Embedder-Policy': 'require-corp'})
    chromium = browser.Chromium(os.environ.get('CHROMIUM'))
    try:
        page = chromium.page()
        results = {}
        for _ in range(runs):
            for name, scene, keys in cases():
                r = run_once(page, base, scene, keys, frames)
                results.setdefault(name, []).append(r)
        with open(out, 'a') as f:
            for name, rs in results.items():
                row = {'kind': 'web', 'build': label, 'case': name, 'runs': len(rs)}
                row.update(passes.summary(rs))
                f.write(json.dumps(row) + '\n')
    finally:
        chromium.close()
        server.shutdown()


if __name__ == '__main__':
    try:
        main()
    except browser.Failure as e:
        sys.exit('web-bench.py: %s' % e)
