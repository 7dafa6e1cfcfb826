#!/usr/bin/python3
# make-web-image.py — makes the README's pictures of the web page (docs/images/web-page.png, and
# web-phone.png, web-phone-side.png and web-desktop.png for the layouts): the page in headless
# chromium, the lit-model scene stepped to a frame of the texture mode; the phone with touch.
# Usage: docs/make-web-image.py [SITE_DIR]   (default: build-web/site, as scripts/web.sh builds it)
import os
import sys
import urllib.parse

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, 'tests', 'web'))
import browser  # noqa: E402

site = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'build-web', 'site'))
images = os.path.join(root, 'docs', 'images')
# (file, width, height, touch); no size: the browser's window as it is.
SHOTS = [('web-page.png', None, None, False), ('web-phone.png', 390, 844, True),
         ('web-phone-side.png', 844, 390, True), ('web-desktop.png', 1280, 800, False)]
server, base = browser.serve(site)
chromium = browser.Chromium(window=(960, 820))
try:
    for name, width, height, touch in SHOTS:
        page = chromium.page()
        if width:
            page.send('Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=1, mobile=touch)
            page.send('Emulation.setTouchEmulationEnabled', enabled=touch, maxTouchPoints=5)
        keys = 'kpplus@10,kpplus@20,kpplus@30,right@0-40,up@0-25'
        page.goto(base + 'index.html?' + urllib.parse.urlencode({'scene': 'shadow', 'step': '', 'keys': keys}))
        page.eval('torulux.started')
        page.eval('torulux.step(140)')
        page.eval('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))')
        page.screenshot(os.path.join(images, name))
        if page.errors:
            sys.exit('make-web-image: the page logged errors: %s' % page.errors)
        page.close()
        print(os.path.join(images, name))
finally:
    chromium.close()
    server.shutdown()
