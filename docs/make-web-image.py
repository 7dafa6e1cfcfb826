#!/usr/bin/python3
# make-web-image.py — makes the README's picture of the web page (docs/images/web-page.png):
# the page in headless chromium, the lit-model scene stepped to a frame of the texture mode.
# Usage: docs/make-web-image.py [SITE_DIR]   (default: build-web/site, as scripts/web.sh builds it)
import os
import sys
import urllib.parse

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, 'tests', 'web'))
import browser  # noqa: E402

site = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'build-web', 'site'))
out = os.path.join(root, 'docs', 'images', 'web-page.png')
server, base = browser.serve(site)
chromium = browser.Chromium(window=(960, 820))
try:
    page = chromium.page()
    keys = 'kpplus@10,kpplus@20,kpplus@30,right@0-40,up@0-25'
    page.goto(base + 'index.html?' + urllib.parse.urlencode({'scene': 'shadow', 'step': '', 'keys': keys}))
    page.eval('torulux.started')
    page.eval('torulux.step(140)')
    page.eval('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))')
    page.screenshot(out)
    if page.errors:
        sys.exit('make-web-image: the page logged errors: %s' % page.errors)
    page.close()
finally:
    chromium.close()
    server.shutdown()
print(out)
