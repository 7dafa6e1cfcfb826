#!/usr/bin/python3
# test_page.py — the web page in headless chromium against the native program: frames of the
# step mode identical to the native headless dumps for every scene and fill mode, real key
# events, the paced rate, the page's controls, its loading and its failures said in a sentence,
# its parameters refused as the native options are, its size, and no console error anywhere.
# Usage: test_page.py SITE_DIR NATIVE_BUILD_DIR   (the native build holds demo and height.raw)
import base64
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import gifread  # noqa: E402
import pngread  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = NATIVE = None
chromium = server = base_url = None


def setUpModule():
    global chromium, server, base_url
    server, base_url = browser.serve(SITE)
    chromium = browser.Chromium()


def tearDownModule():
    if chromium:
        chromium.close()
    if server:
        server.shutdown()


def native_frames(scene, keys, frames):
    """SHA-256 of every frame the native program dumps headless (indices, then the 6-bit DAC),
    and the frames themselves."""
    with tempfile.TemporaryDirectory() as out:
        scene_args = ['--scene', scene] if scene else []
        subprocess.run([os.path.join(NATIVE, 'demo'), '--headless'] + scene_args + ['--frames', str(frames),
                        '--keys', keys, '--dump', out], cwd=NATIVE, check=True, stdout=subprocess.DEVNULL)
        names = sorted(n for n in os.listdir(out) if n.startswith('frame-'))
        hashes, frames_out = [], []
        for n in names:
            indices, plte = pngread.read_indexed(os.path.join(out, n))
            data = indices + bytes(v >> 2 for v in plte)
            hashes.append(hashlib.sha256(data).hexdigest())
            frames_out.append(data)
        return hashes, frames_out


def key_file(name):
    """(key script, passes) of a file in data/attract: one item a line, '#' comments, 'frames N'."""
    items, frames = [], None
    with open(os.path.join(ROOT, 'data', 'attract', name)) as f:
        for line in f:
            words = line.split('#')[0].split()
            if words[:1] == ['frames']:
                frames = int(words[1])
            elif words:
                items.append(words[0])
    return ','.join(items), frames


class PageTest(unittest.TestCase):
    """Every test opens its own tab; whatever it loads must log no console error."""

    def setUp(self):
        self.page = chromium.page()
        # The service worker a page registers would stand between the next tests and the server.
        self.page.send('Network.enable')
        self.page.send('Network.setBypassServiceWorker', bypass=True)

    def tearDown(self):
        errors = self.page.errors
        self.page.close()
        self.assertEqual(errors, [], 'the page logged errors')

    def open(self, **params):
        self.page.goto(base_url + 'index.html?' + urllib.parse.urlencode(params))
        self.page.eval('torulux.started')

    def run_to_end(self):
        """Steps a step-mode page until its scene ends; the hashes of every frame it presented."""
        for _ in range(1000):
            if self.page.eval('torulux.step(500)')['ended']:
                return self.page.eval('torulux.frameHashes(0)')
        self.fail('the scene did not end')

    def assertSameFrames(self, web, native, native_data, what, replay=None):
        """Frame hashes of the page against the native ones; replay (the page's parameters) lets
        a difference be shown pixel by pixel."""
        for k, (w, n) in enumerate(zip(web, native)):
            if w != n:
                self.fail('%s: frame %d differs from the native dump%s' % (what, k, self.difference(k, native_data[k] if native_data else None,
                                                                                                    replay)))
        self.assertEqual(len(web), len(native), '%s: number of frames' % what)

    def difference(self, k, native, replay):
        if replay is None:
            return ''
        self.open(**replay)
        while self.page.eval('torulux.hashes.length') <= k:
            if self.page.eval('torulux.step(1)')['ended']:
                return ' (the replay ended early)'
        web = base64.b64decode(self.page.eval('torulux.lastFrame()'))
        pixels = [i for i in range(64000) if web[i] != native[i]]
        colours = sorted({(i - 64000) // 3 for i in range(64000, 64768) if web[i] != native[i]})
        where = ', first at (%d, %d): %d here, %d natively' % (pixels[0] % 320, pixels[0] // 320, web[pixels[0]],
                                                                 native[pixels[0]]) if pixels else ''
        return ': %d pixels%s; DAC entries %s' % (len(pixels), where, colours or 'the same')


class StepMode(PageTest):
    def test_attract_scripts_match_native_dumps(self):
        # The attract scripts cover every scene, and the lit-model one all seven fill modes.
        for scene in ['shadow', 'bump', 'bsp', 'frustum']:
            keys, frames = key_file(scene + '.keys')
            with self.subTest(scene=scene):
                native, data = native_frames(scene, keys, frames)
                params = dict(scene=scene, step='', keys=keys, frames=frames)
                self.open(**params)
                self.assertSameFrames(self.run_to_end(), native, data, scene, params)

    def test_every_fill_mode_both_ways_with_all_light_keys(self):
        keys = ('kpminus@3,ins@5-30,kpminus@40,del@45-90,kpplus@100,kpplus@110,up@120-150,down@151-170,'
                'kpminus@180,kpminus@190,kpminus@200,kpminus@210,kpminus@220,kpminus@230,esc@260')
        native, data = native_frames('shadow', keys, 400)
        params = dict(scene='shadow', step='', keys=keys, frames=400)
        self.open(**params)
        self.assertSameFrames(self.run_to_end(), native, data, 'shadow', params)


class RealKeys(PageTest):
    """Key events sent through the protocol, between steps, against the native program given
    the same keys as a script: a key pressed while the program waits at tick t is seen at t + 1."""

    def play(self, scene, actions):
        """Runs actions (frames to step, or (code, 'down'|'up'|'tap')) and Escape at the end;
        returns the native script they amount to."""
        self.open(scene=scene, step='')
        items, since = [], {}
        for act in actions + [('Escape', 'tap')]:
            if isinstance(act, int):
                self.assertFalse(self.page.eval('torulux.step(%d)' % act)['ended'])
                continue
            code, how = act
            t = self.page.eval('torulux.tick()') + 1
            if code.startswith('button:'):
                kinds = {'down': ['mousePressed'], 'up': ['mouseReleased'], 'tap': ['mousePressed', 'mouseReleased']}
                self.click('#keys button[data-code="%s"]' % code[7:], kinds[how])
            else:
                if how in ('down', 'tap'):
                    self.page.key(code, True)
                if how in ('up', 'tap'):
                    self.page.key(code, False)
            for name in NATIVE_NAMES[code]:
                if how == 'down':
                    since[name] = t
                elif how == 'up':
                    items.append('%s@%d-%d' % (name, since.pop(name), t - 1))
                else:
                    items.append('%s@%d' % (name, t))
        return ','.join(items)

    def check(self, scene, actions):
        script = self.play(scene, actions)
        web = self.run_to_end()
        native, data = native_frames(scene, script, 100000)
        self.assertSameFrames(web, native, data, '%s with %s' % (scene, script))

    def test_lit_model_keys_grey_and_keypad(self):
        # Grey keys (E0-prefixed) and keypad keys, held over many passes or tapped inside one
        # browser frame, and the main-row = and - standing in for keypad + and -.
        self.check('shadow', [5, ('ArrowRight', 'down'), 10, ('ArrowRight', 'up'), 3, ('NumpadAdd', 'tap'), 20,
                              ('Insert', 'down'), 8, ('ArrowUp', 'down'), 4, ('Insert', 'up'), 6, ('ArrowUp', 'up'),
                              ('Equal', 'tap'), 12, ('Numpad4', 'down'), 9, ('Numpad4', 'up'), ('Minus', 'tap'), 5,
                              ('NumpadSubtract', 'tap'), 7, ('Delete', 'tap'), 4, ('NumpadAdd', 'down'), 1,
                              ('NumpadAdd', 'up'), 6])

    def test_arrow_keys_of_the_other_scenes(self):
        for scene in ['bump', 'bsp', 'frustum']:
            with self.subTest(scene=scene):
                self.check(scene, [3, ('ArrowLeft', 'down'), 12, ('ArrowUp', 'down'), 5, ('ArrowLeft', 'up'), 4,
                                   ('ArrowUp', 'up'), ('ArrowDown', 'tap'), 6, ('ArrowRight', 'down'), 15,
                                   ('ArrowRight', 'up'), 2])
                self.page.close()
                self.page = chromium.page()

    def test_repeats_send_nothing_and_demo_keys_do_not_scroll(self):
        self.open(scene='shadow', step='')
        self.page.eval("window.seen = []; window.addEventListener('keydown', (e) => seen.push(e.defaultPrevented))")
        sent = self.page.eval('torulux.keyBytes')
        self.page.key('ArrowDown', True)
        self.page.eval('torulux.step(1)')   # the keys go to the program at its next tick
        after_press = self.page.eval('torulux.keyBytes')
        for _ in range(5):
            self.page.send('Input.dispatchKeyEvent', type='rawKeyDown', code='ArrowDown', key='ArrowDown',
                           windowsVirtualKeyCode=40, autoRepeat=True)
        self.page.eval('torulux.step(1)')
        self.assertEqual(self.page.eval('torulux.keyBytes'), after_press, 'a repeat sent bytes')
        self.assertEqual(after_press - sent, 2, 'the grey Down arrow is E0 50')
        self.page.key('ArrowDown', False)
        self.page.key('NumpadAdd', True)
        self.page.key('NumpadAdd', False)
        self.page.key('KeyQ', True)
        self.page.key('KeyQ', False)
        self.assertEqual(self.page.eval('seen'), [True] * 7 + [False])

    def test_on_screen_keys(self):
        # A button pressed and released inside one browser frame is a tap, as on the keyboard;
        # the + button steps the fill mode, and the page says so.
        self.check('shadow', [10, ('button:4E', 'tap'), 3, ('button:4D', 'down'), 6, ('button:4D', 'up'), 2])
        self.open(scene='shadow', step='')
        self.page.eval('torulux.step(10)')
        self.click('#keys button[data-code="4E"]')
        self.page.eval('torulux.step(5)')
        self.assertEqual(self.page.eval("document.getElementById('fillmode').textContent"), 'Fill mode 1: Gouraud')
        # Each scene shows the buttons of the keys it reads.
        shown = {}
        for scene in ['shadow', 'bump', 'bsp', 'frustum']:
            self.open(scene=scene)
            shown[scene] = self.page.eval(
                "Array.from(document.querySelectorAll('#keys button')).filter((b) => !b.hidden)"
                ".map((b) => b.dataset.code).join(' ')")
        self.assertEqual(shown, {'shadow': '01 48 4B 4D 50 52 53 4A 4E', 'bump': '01 48 4B 4D 50',
                                 'bsp': '01 48 4B 4D 50', 'frustum': '01 4B 4D'})

    def test_a_key_flood_stops_within_two_ticks_of_the_last_release(self):
        # Taps of two keys far faster than a tick, for 40 ticks: once every key is up, the view
        # stops within two ticks, as natively (the BSP scene moves only while a key is down).
        self.open(scene='bsp', step='')
        self.page.eval('torulux.step(3)')
        for _ in range(40):
            for _ in range(8):
                for code, down in (('ArrowLeft', True), ('ArrowUp', True), ('ArrowLeft', False), ('ArrowUp', False)):
                    self.page.key(code, down)
            self.page.eval('torulux.step(1)')
        self.page.eval('torulux.step(2)')
        first = self.page.eval('torulux.hashes.length')
        self.page.eval('torulux.step(10)')
        hashes = self.page.eval('torulux.frameHashes(%d)' % (first - 1))
        self.assertEqual(len(set(hashes)), 1, 'the view still moved %d ticks after the last release' % len(hashes))
        self.assertGreater(len(set(self.page.eval('torulux.frameHashes(0)'))), 20, 'the flood moved nothing')

    def test_page_controls_take_no_demo_keys_while_the_scene_runs(self):
        # Tab is the demo's (it steps the models), so the focus stays; the picker, focused by
        # a click, takes no arrow: the keys go to the scene and the page stays as it was.
        self.open(scene='bsp', step='')
        self.page.eval('torulux.step(2)')
        self.page.key('Tab', True)
        self.page.key('Tab', False)
        self.assertNotEqual(self.page.eval('document.activeElement.id'), 'scene')
        self.page.eval('torulux.step(2)')
        self.page.eval("document.getElementById('scene').focus()")
        before = self.page.eval('torulux.keyBytes')
        for code in ('ArrowLeft', 'ArrowRight', 'ArrowDown', 'ArrowUp'):
            self.page.key(code, True)
            self.page.key(code, False)
            self.page.eval('torulux.step(2)')
        time.sleep(0.5)
        self.assertEqual(self.page.eval("[location.search, document.getElementById('scene').value]"),
                         ['?scene=bsp&step=', 'bsp'])
        self.assertEqual(self.page.eval('torulux.keyBytes') - before, 16, 'E0-prefixed presses and releases')

    def click(self, selector, kinds=('mousePressed', 'mouseReleased')):
        box = self.page.eval("(() => { const e = document.querySelector('%s'); e.scrollIntoView();"
                             " const r = e.getBoundingClientRect();"
                             " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % selector)
        for kind in kinds:
            self.page.send('Input.dispatchMouseEvent', type=kind, x=box[0], y=box[1], button='left', clickCount=1)


class Paced(PageTest):
    def frames_over(self, seconds):
        a = self.page.eval('[torulux.frames, performance.now()]')
        time.sleep(seconds)
        b = self.page.eval('[torulux.frames, performance.now()]')
        return (b[0] - a[0]) * 1000.0 / (b[1] - a[1])

    def test_seventy_passes_a_second_of_page_time(self):
        self.open(scene='shadow')
        time.sleep(0.5)
        rate = self.frames_over(5)
        self.assertGreaterEqual(rate, 68)
        self.assertLessEqual(rate, 72)

    def test_pause_while_hidden(self):
        self.open(scene='bump')
        time.sleep(0.3)
        self.page.eval("Object.defineProperty(document, 'hidden', {configurable: true, get: () => true});"
                       "document.dispatchEvent(new Event('visibilitychange'))")
        time.sleep(0.1)
        self.assertEqual(self.frames_over(1), 0, 'frames while hidden')
        self.page.eval("Object.defineProperty(document, 'hidden', {configurable: true, get: () => false});"
                       "document.dispatchEvent(new Event('visibilitychange'))")
        before = self.page.eval('torulux.frames')
        time.sleep(0.2)
        # Back at 70 a second, with no burst to catch up on the hidden second.
        self.assertLessEqual(self.page.eval('torulux.frames') - before, 20)
        self.assertGreaterEqual(self.frames_over(2), 66)

    def test_pause_and_step(self):
        # P pauses (the scene never sees it), '.' runs one pass, the button goes on; the clock
        # stood still meanwhile, so there is no burst of passes to catch up.
        self.open(scene='bump')
        time.sleep(0.3)
        self.page.key('KeyP', True)
        self.page.key('KeyP', False)
        time.sleep(0.1)
        self.assertEqual(self.frames_over(0.5), 0, 'frames while paused')
        self.assertEqual(self.page.eval("document.getElementById('pause').textContent"), 'Go on')
        before = self.page.eval('torulux.frames')
        self.page.key('Period', True)
        self.page.key('Period', False)
        time.sleep(0.2)
        self.assertGreater(self.page.eval('torulux.frames'), before, "'.' ran no pass")
        self.assertEqual(self.frames_over(0.3), 0, "frames after '.'")
        self.page.eval("document.getElementById('pause').click()")
        start = self.page.eval('torulux.frames')
        time.sleep(0.2)
        self.assertLessEqual(self.page.eval('torulux.frames') - start, 20)
        self.assertGreaterEqual(self.frames_over(1), 66)
        self.assertEqual(self.page.eval("document.getElementById('pause').textContent"), 'Pause')

    def test_escape_ends_the_scene_and_the_page_starts_it_again(self):
        self.open(scene='bsp')
        time.sleep(0.2)
        self.page.key('Escape', True)
        self.page.key('Escape', False)
        time.sleep(0.3)
        self.assertEqual(self.page.eval('[torulux.ended, torulux.status]'), [True, 0])
        self.assertFalse(self.page.eval("document.getElementById('ended').hidden"))
        self.page.eval("document.getElementById('again').click()")
        time.sleep(0.5)
        self.page.eval('torulux.started')
        self.assertEqual(self.page.eval('[torulux.ended, torulux.scene]'), [False, 'bsp'])
        self.assertGreater(self.frames_over(0.5), 50)


class Page(PageTest):
    def test_scene_picker_title_and_fill_mode(self):
        for scene, title, mode in [('shadow', 'torulux — Lit-model', 'Fill mode 0: flat'),
                                   ('bump', 'torulux — Bump-map', ''), ('bsp', 'torulux — BSP', ''),
                                   ('frustum', 'torulux — Frustum', '')]:
            with self.subTest(scene=scene):
                self.open(scene=scene)
                got = self.page.eval("[document.title, document.getElementById('scene').value,"
                                     " document.getElementById('fillmode').textContent]")
                self.assertEqual(got, [title, scene, mode])
        self.page.eval("const s = document.getElementById('scene'); s.value = 'bsp';"
                       " s.dispatchEvent(new Event('change'))")
        time.sleep(0.5)
        self.assertEqual(self.page.eval('location.search'), '?scene=bsp')

    def test_aspect_and_square_pixels(self):
        self.open(scene='shadow')
        shape = "(() => { const c = document.getElementById('screen'); return c.clientWidth / c.clientHeight; })()"
        self.assertAlmostEqual(self.page.eval(shape), 4 / 3, places=2)
        self.page.eval("document.getElementById('square').click()")
        self.assertAlmostEqual(self.page.eval(shape), 1.6, places=2)
        self.page.eval("document.getElementById('square').click()")
        self.assertAlmostEqual(self.page.eval(shape), 4 / 3, places=2)
        self.assertEqual(self.page.eval("getComputedStyle(document.getElementById('screen')).imageRendering"),
                         'pixelated')

    def test_fullscreen_button(self):
        self.open(scene='bump')
        RealKeys.click(self, '#full')
        time.sleep(0.3)
        self.assertEqual(self.page.eval('document.fullscreenElement === document.documentElement'), True)
        # The picture keeps its shape and grows to the screen's height less the page's controls.
        shape = self.page.eval("(() => { const c = document.getElementById('screen'); return [c.clientWidth,"
                               " c.clientHeight, innerHeight - document.querySelector('main').offsetHeight]; })()")
        self.assertAlmostEqual(shape[0] / shape[1], 4 / 3, places=2)
        self.assertLessEqual(shape[2], 1, 'the page does not fill the screen: %s' % shape)
        RealKeys.click(self, '#full')
        time.sleep(0.3)
        self.assertIsNone(self.page.eval('document.fullscreenElement'))

    def test_screenshot_is_the_frame_on_show(self):
        self.open(scene='shadow', step='', keys='kpplus@40,kpplus@50,kpplus@60', frames=200)
        self.page.eval('torulux.step(100)')
        frame = base64.b64decode(self.page.eval('torulux.frame()'))
        png = base64.b64decode(self.page.eval(
            "torulux.screenshotPng().then((b) => btoa(Array.from(b, (c) => String.fromCharCode(c)).join('')))"))
        with tempfile.NamedTemporaryFile(suffix='.png') as f:
            f.write(png)
            f.flush()
            indices, plte = pngread.read_indexed(f.name)
        self.assertEqual(indices, frame[:64000])
        self.assertEqual(bytes(v >> 2 for v in plte), frame[64000:])
        self.assertGreater(len(set(indices)), 10)

    def test_screenshot_pixel_shape_and_numbering(self):
        # The pHYs chunk of the native dumps (6 across, 5 down a unit: pixels 5 wide to 6 tall),
        # and a number that goes on from the last one saved, across loads.
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([os.path.join(NATIVE, 'demo'), '--headless', '--frames', '1', '--dump', out], cwd=NATIVE,
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(out, 'frame-00000.png'), 'rb') as f:
                native = f.read()
        self.open(scene='bump')
        png = base64.b64decode(self.page.eval(
            "torulux.screenshotPng().then((b) => btoa(Array.from(b, (c) => String.fromCharCode(c)).join('')))"))
        phys = lambda b: b[b.index(b'pHYs') - 4:b.index(b'pHYs') + 13]
        self.assertEqual(phys(png), phys(native))
        self.assertLess(png.index(b'pHYs'), png.index(b'IDAT'))
        self.page.eval("localStorage.setItem('torulux.shot', '41')")
        names = []
        for _ in range(2):
            self.page.eval("document.getElementById('shot').click()")
            self.page.wait_for('torulux.saved')
            names.append(self.page.eval('torulux.saved'))
            self.page.eval('location.reload()')
            time.sleep(0.3)
            self.page.eval('torulux.started')
        self.assertEqual(names, ['torulux-bump-0042.png', 'torulux-bump-0043.png'])

    def test_scaled_screenshot_is_the_native_blocks(self):
        # ?screenshot-scale=N: beside the screenshot, the frame in blocks of 5N x 6N with no pHYs,
        # named as the native --screenshot-scale names it, under the same number.
        self.open(**{'scene': 'bump', 'step': '', 'frames': 200, 'screenshot-scale': '2'})
        self.page.eval('torulux.step(60)')
        self.page.wait_for('!!toruluxPage.shot')   # its script is fetched on such a page alone
        self.page.eval("localStorage.setItem('torulux.shot', '6')")
        # Each file offered for download: its name, and its bytes as base64.
        self.page.eval("window.saves = []; HTMLAnchorElement.prototype.click = function () {"
                       " saves.push([this.download, fetch(this.href).then((r) => r.arrayBuffer()).then((b) =>"
                       " btoa(Array.from(new Uint8Array(b), (c) => String.fromCharCode(c)).join('')))]); }")
        self.page.eval("document.getElementById('shot').click()")
        self.page.wait_for('saves.length === 2')
        saves = self.page.eval('Promise.all(saves.map((s) => Promise.all(s)))')
        self.assertEqual([s[0] for s in saves], ['torulux-bump-0007.png', 'torulux-bump-0007-3200x2400.png'])
        frame = base64.b64decode(self.page.eval('torulux.frame()'))
        png = base64.b64decode(saves[1][1])
        self.assertNotIn(b'pHYs', png)
        with tempfile.NamedTemporaryFile(suffix='.png') as f:
            f.write(png)
            f.flush()
            indices, plte = pngread.read_indexed(f.name)
        self.assertEqual(png[16:24], (3200).to_bytes(4, 'big') + (2400).to_bytes(4, 'big'))
        blocks = b''.join(bytes(v for v in frame[y // 12 * 320:(y // 12 + 1) * 320] for _ in range(10))
                          for y in range(2400))
        self.assertEqual(indices, blocks)
        self.assertEqual(bytes(v >> 2 for v in plte), frame[64000:])

    def test_parameters_are_refused_as_the_native_options_are(self):
        # The same line as the native program's (its name aside) and the same status, 2.
        cases = [dict(keys='up@x'), dict(scene='junk'), dict(scene=''), dict(scene='bump', mode='1'),
                 dict(mode='7'), dict(mode='+1'), dict(mode=' 1'), dict(scene='bsp', model='duck')] + [
            dict(frames=n) for n in ('-3', '+5', '-0', ' 5', '5 ', '', '0x10', '99999999999999999999')] + [
            {'screenshot-scale': n} for n in ('0', '5', '+2', '')]
        for params in cases:
            with self.subTest(params=params):
                args = [a for name, value in params.items() for a in ('--' + name, value)]
                native = subprocess.run([os.path.join(NATIVE, 'demo'), '--headless'] + args, cwd=NATIVE,
                                        capture_output=True, text=True)
                self.assertEqual(native.returncode, 2, native.stderr)
                line = native.stderr.splitlines()[0].replace('demo: ', 'torulux: ', 1)
                self.open(**params)
                self.assertEqual(self.page.eval('[torulux.ended, torulux.status]'), [True, 2])
                self.assertIn(line, self.page.eval('torulux.output'))
                self.assertIn(line, self.page.eval("document.getElementById('console').textContent"))
                self.assertFalse(self.page.eval("document.getElementById('ended').hidden"))
        # A model the page has not built in is named with those it has (natively it is a file).
        self.open(model='junk')
        self.assertIn("torulux: --model: expected one of torus, cube, face, qorm, duck, got 'junk'",
                      self.page.eval('torulux.output'))

    def test_mode_and_model_parameters_match_native_frames(self):
        for params in (dict(mode='4'), dict(mode='6', model='duck'), dict(model='cube')):
            with self.subTest(params=params):
                args = [a for name, value in params.items() for a in ('--' + name, value)]
                with tempfile.TemporaryDirectory() as out:
                    subprocess.run([os.path.join(NATIVE, 'demo'), '--headless', '--frames', '30', '--dump', out] + args,
                                   cwd=NATIVE, check=True, stdout=subprocess.DEVNULL)
                    native = []
                    for n in sorted(os.listdir(out)):
                        indices, plte = pngread.read_indexed(os.path.join(out, n))
                        native.append(hashlib.sha256(indices + bytes(v >> 2 for v in plte)).hexdigest())
                self.open(step='', frames=30, **params)
                self.assertSameFrames(self.run_to_end(), native, None, str(params))

    def test_frames_with_leading_zeros_are_decimal(self):
        self.open(scene='frustum', step='', frames='010')
        self.assertEqual(len(self.run_to_end()), 10)

    def test_benchmark_mode(self):
        self.open(scene='bump', benchmark='', frames=300)
        for _ in range(100):
            if self.page.eval('torulux.ended'):
                break
            time.sleep(0.1)
        out = self.page.eval('torulux.output')
        self.assertTrue(any(line.startswith('benchmark: 300 passes') for line in out), out)


# An octahedron with a texture coordinate at every corner, an OBJ file as a user would drop it.
OCTAHEDRON = ('v 1 0 0\nv -1 0 0\nv 0 1.5 0\nv 0 -1 0\nv 0 0 1\nv 0.2 0 -1\n' +
              ''.join('vt %g %g\n' % (i / 6, (i * 5 % 6) / 6) for i in range(6)) +
              ''.join('f %d/%d %d/%d %d/%d\n' % (a, a, b, b, c, c) for a, b, c in
                      [(1, 3, 5), (3, 2, 5), (2, 4, 5), (4, 1, 5), (3, 1, 6), (2, 3, 6), (4, 2, 6), (1, 4, 6)]))


def native_model_run(name, text, args):
    """The native program run headless with --model NAME (the file of text, in a folder with the
    height page): (status, stderr, SHA-256 of every frame it dumped)."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, name), 'w') as f:
            f.write(text)
        shutil.copy(os.path.join(NATIVE, 'height.raw'), d)
        os.mkdir(os.path.join(d, 'out'))
        r = subprocess.run([os.path.join(NATIVE, 'demo'), '--headless', '--model', name, '--dump', 'out'] + args,
                           cwd=d, capture_output=True, text=True)
        hashes = []
        for n in sorted(os.listdir(os.path.join(d, 'out'))):
            indices, plte = pngread.read_indexed(os.path.join(d, 'out', n))
            hashes.append(hashlib.sha256(indices + bytes(v >> 2 for v in plte)).hexdigest())
        return r.returncode, r.stderr, hashes


class Filters(PageTest):
    SCREEN = "document.getElementById('screen')"
    FETCHED = "performance.getEntriesByType('resource').some((e) => e.name.endsWith('/filter.js'))"

    def pixels(self):
        """The canvas as [width, height, RGBA bytes]."""
        w, h, data = self.page.eval(
            "(() => { const c = %s; const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            " return [c.width, c.height, btoa(Array.from(d, (v) => String.fromCharCode(v)).join(''))]; })()" % self.SCREEN)
        return w, h, base64.b64decode(data)

    def test_fetched_only_when_the_address_asks(self):
        self.open(scene='bump')
        self.page.wait_for('torulux.frames > 3')
        self.assertFalse(self.page.eval(self.FETCHED))
        self.assertEqual(self.page.eval('[%s.width, %s.height]' % (self.SCREEN, self.SCREEN)), [320, 200])

    def test_scanlines_and_crt_over_the_frame_at_a_whole_multiple(self):
        for kind, dark in (('scanlines', 128), ('crt', 192)):
            with self.subTest(kind=kind):
                self.open(scene='bump', filter=kind)
                self.page.wait_for('!!window.toruluxPage.draw && torulux.frames > 3')
                self.page.eval('window.toruluxPage.pause()')
                w, h, rgba = self.pixels()
                n = w // 320
                self.assertEqual((w % 320, h), (0, 200 * n))
                self.assertGreaterEqual(n, 2)
                # The last row of each frame row's block: the row above it times dark / 255, each
                # pixel under scanlines; under the CRT, whose bloom is smoothed across the rows
                # too, over the whole picture.
                checked, sums = 0, [0, 0]
                for r in range(0, 200, 7):
                    for x in range(0, w, 13):
                        above = rgba[((r * n + n - 2) * w + x) * 4:][:3]
                        last = rgba[((r * n + n - 1) * w + x) * 4:][:3]
                        for a, b in zip(above, last):
                            if kind == 'scanlines':
                                self.assertLessEqual(abs(b - a * dark / 255), 1.5, (kind, r, x, above, last))
                            checked += a > 40
                            sums[0] += a
                            sums[1] += b
                self.assertGreater(checked, 100)
                self.assertAlmostEqual(sums[1] / sums[0], dark / 255, delta=0.05)
                if kind == 'crt':
                    # The shadow mask: each column's own component the brightest on average.
                    sums = [[0, 0, 0] for _ in range(3)]
                    for i in range(0, w * h, 1):
                        for c in range(3):
                            sums[i % w % 3][c] += rgba[i * 4 + c]
                    for phase in range(3):
                        own = sums[phase][phase]
                        self.assertTrue(all(own > sums[other][phase] for other in range(3) if other != phase), sums)

    def test_tone_on_the_colours_of_the_frame(self):
        self.open(scene='bump', step='', gamma='2', brightness='-10', contrast='20')
        self.page.wait_for('!!window.toruluxPage.tone')
        self.page.eval('torulux.step(5)')
        frame = base64.b64decode(self.page.eval('torulux.frame()'))
        w, h, rgba = self.pixels()
        self.assertEqual((w, h), (320, 200))
        tone = lambda v: round(min(max((((v / 255) ** 0.5) - 0.5) * 1.2 + 0.5 - 0.1, 0), 1) * 255)
        for i in range(0, 64000, 97):
            dac = frame[64000 + frame[i] * 3:][:3]
            want = [tone(v << 2 | v >> 4) for v in dac]
            self.assertEqual(list(rgba[i * 4:i * 4 + 3]), want, i)

    def test_bad_values_are_refused_in_the_native_words(self):
        for params, line in ((dict(filter='tv'), "--filter: expected none, scanlines or crt, got 'tv'"),
                             (dict(gamma='5'), "--gamma: expected a number from 0.25 to 4 with at most two decimal "
                                               "places, got '5'"),
                             (dict(contrast='-101'), "--contrast: expected a whole number from -100 to 100, got '-101'")):
            with self.subTest(params=params):
                native = subprocess.run([os.path.join(NATIVE, 'demo'), '--headless', '--no-config'] +
                                        ['--' + k for k in params] + list(params.values()), cwd=NATIVE,
                                        capture_output=True, text=True)
                self.assertEqual(native.returncode, 2)
                self.assertIn(line, native.stderr)
                self.open(scene='bump', **params)
                self.page.wait_for('torulux.failure')
                self.assertEqual(self.page.eval('torulux.failure'), 'torulux: ' + line)


def native_recording(text, frames, files=None):
    """The native headless recording of a session file's text for frames passes, in a folder with
    the height page (and files: name -> text): its bytes."""
    with tempfile.TemporaryDirectory() as d:
        for name, body in dict(files or {}, **{'session.keys': text}).items():
            with open(os.path.join(d, name), 'w') as f:
                f.write(body)
        shutil.copy(os.path.join(NATIVE, 'height.raw'), d)
        subprocess.run([os.path.join(NATIVE, 'demo'), '--headless', '--keys', '@session.keys', '--frames', str(frames),
                        '--record', 'x.gif'], cwd=d, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(d, 'x.gif'), 'rb') as f:
            return f.read()


def decoded_gif(data):
    with tempfile.NamedTemporaryFile(suffix='.gif') as f:
        f.write(data)
        f.flush()
        return gifread.read(f.name)


class ModelFiles(PageTest):
    """An OBJ file dropped on the page: the model build shows it as the native --model FILE.obj."""

    def drop(self, name, text, **params):
        """Opens the page, drops a file of text named name on it once it offers a model file, and
        waits for the page that opens with it to start."""
        self.open(**params)
        if 'step' in params:
            self.page.eval('torulux.step(1)')
        self.page.wait_for("!!document.getElementById('modelfile')")
        self.page.eval("(() => { const d = new DataTransfer(); d.items.add(new File([%s], %s));"
                       " window.dispatchEvent(new DragEvent('drop', {dataTransfer: d, cancelable: true})); })()"
                       % (json.dumps(text), json.dumps(name)))
        deadline = time.time() + 30
        while True:
            try:
                if self.page.eval("document.readyState === 'complete' && location.search.includes('file=') &&"
                                  " !!window.torulux"):
                    break
            except browser.Failure:
                pass   # the old page went meanwhile
            self.assertLess(time.time(), deadline, 'the page given the model never opened')
            time.sleep(0.05)
        self.page.eval('torulux.started')

    def test_a_dropped_obj_draws_the_native_frames_in_every_mode(self):
        # Every fill mode, the light turned on every axis meanwhile.
        keys = ('up@5-20,ins@25-40,kpplus@45,kpplus@60,left@62-70,kpplus@75,kpplus@90,kpplus@105,kpplus@120,'
                'del@125-135,kpminus@140')
        status, err, native = native_model_run('octahedron.obj', OCTAHEDRON, ['--frames', '150', '--keys', keys])
        self.assertEqual(status, 0, err)
        self.drop('octahedron.obj', OCTAHEDRON, scene='bump', step='', frames=150, keys=keys)
        self.assertEqual(self.page.eval('[torulux.wasm, torulux.scene, torulux.model]'),
                         ['torulux-model.wasm', 'shadow', 'octahedron.obj'])
        self.assertSameFrames(self.run_to_end(), native, None, 'octahedron.obj')
        # The page opened again runs it again: the browser keeps the file.
        self.page.eval('location.reload()')
        self.page.wait_for("document.readyState === 'complete' && !!window.torulux")
        self.page.eval('torulux.started')
        self.assertSameFrames(self.run_to_end(), native, None, 'octahedron.obj again')

    def test_a_recording_of_a_model_file_is_the_native_one(self):
        self.drop('octahedron.obj', OCTAHEDRON, scene='shadow', keys='kpplus@10,up@15-40,kpplus@50')
        Recordings.record_and_compare(self, 'shadow', {'octahedron.obj': OCTAHEDRON})

    def test_a_bad_obj_is_refused_in_the_native_line(self):
        cases = [('bad-index.obj', 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n'), ('no-faces.obj', 'v 0 0 0\n# none\n'),
                 ('flat.obj', 'v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\n'), ('not-obj.obj', '\x7fELF\x02\x01')]
        for name, text in cases:
            with self.subTest(name=name):
                status, err, _ = native_model_run(name, text, ['--frames', '5'])
                self.assertEqual(status, 1, err)
                line = err.splitlines()[0].replace('demo: ', 'torulux: ', 1)
                self.drop(name, text)
                self.page.wait_for('torulux.ended')
                self.assertEqual(self.page.eval('torulux.status'), 1)
                self.assertIn(line, self.page.eval('torulux.output'))
                self.assertIn(line, self.page.eval("document.getElementById('console').textContent"))

    def test_only_obj_files_and_another_scene_leaves_the_model(self):
        self.open(scene='bump')
        self.page.wait_for("!!document.getElementById('modelfile')")
        self.page.eval("(() => { const d = new DataTransfer(); d.items.add(new File(['solid x'], 'x.stl'));"
                       " window.dispatchEvent(new DragEvent('drop', {dataTransfer: d, cancelable: true})); })()")
        self.assertEqual(self.page.eval("[location.search, document.getElementById('note').textContent]"),
                         ['?scene=bump', 'The page shows Wavefront OBJ models (.obj) only; x.stl is not one.'])
        self.drop('octahedron.obj', OCTAHEDRON, scene='bump')
        self.page.wait_for('torulux.frames > 0')
        self.page.eval("(() => { const s = document.getElementById('scene'); s.value = 'bsp';"
                       " s.dispatchEvent(new Event('change', {bubbles: true})); })()")
        self.page.wait_for("location.search === '?scene=bsp' && document.readyState === 'complete' && !!window.torulux")
        self.page.eval('torulux.started')
        self.assertEqual(self.page.eval('[torulux.wasm, torulux.scene, torulux.failure]'), ['torulux.wasm', 'bsp', None])

class Recordings(PageTest):
    """Record: the session so far as a GIF, the native program's recording of that session."""

    def record_and_compare(self, scene, files=None):
        """Waits for a second of the page's scene, presses Record and compares the file it offers,
        decoded, with the native recording of the page's session for its passes."""
        self.page.wait_for('Module._torulux_passes() > 70')
        self.page.eval("localStorage.setItem('torulux.record', '6')")
        self.page.eval("document.getElementById('rec').click()")
        self.page.wait_for('!!torulux.recording', 120)
        rec = self.page.eval('(() => { const r = torulux.recording; return [r.name, r.session, r.frames,'
                             ' btoa(Array.from(r.bytes, (c) => String.fromCharCode(c)).join(""))]; })()')
        name, text, frames, data = rec[0], rec[1], rec[2], base64.b64decode(rec[3])
        self.assertEqual(name, 'torulux-%s-0007.gif' % scene)
        self.assertEqual(self.page.eval('[torulux.saved, document.getElementById("rec").disabled]'), [name, False])
        self.assertIn('Recorded ' + name, self.page.eval("document.getElementById('note').textContent"))
        native = native_recording(text, frames, files)
        web_gif, native_gif = decoded_gif(data), decoded_gif(native)
        self.assertEqual(web_gif[:3], native_gif[:3], 'size and pixel shape')
        self.assertEqual(len(web_gif[3]), len(native_gif[3]), 'number of frames')
        for k, (w, n) in enumerate(zip(web_gif[3], native_gif[3])):
            self.assertEqual(w[1], n[1], 'frame %d: delay' % k)
            self.assertTrue(w[0] == n[0], 'frame %d: picture' % k)
        self.assertGreater(len(web_gif[3]), 10)
        return data, native

    def test_a_recording_is_the_native_recording_of_the_session(self):
        # Real keys on the paced page, one still held when Record is pressed; then a second
        # recording of the longer session, numbered on.
        self.open(scene='bsp')
        for code, hold in (('ArrowLeft', 0.3), ('ArrowUp', 0.4)):
            self.page.key(code, True)
            time.sleep(hold)
            self.page.key(code, False)
        self.page.key('ArrowRight', True)
        self.page.wait_for('Module._torulux_passes() > 90')
        self.record_and_compare('bsp')
        self.page.key('ArrowRight', False)

    def test_a_recorder_that_cannot_load_is_said_in_a_sentence(self):
        # A site without the recorder's program, or without its WebAssembly: the page says so,
        # and Record can be pressed again.
        for missing in ('torulux-record.js', 'torulux-record.wasm'):
            with self.subTest(missing=missing), tempfile.TemporaryDirectory() as d:
                for n in os.listdir(SITE):
                    if n != missing:
                        shutil.copy(os.path.join(SITE, n), d)
                other, url = browser.serve(d)
                try:
                    self.page.goto(url + 'index.html?scene=bump')
                    self.page.eval('torulux.started')
                    self.page.wait_for('Module._torulux_passes() > 10')
                    self.page.eval("document.getElementById('rec').click()")
                    self.page.wait_for("document.getElementById('note').textContent.startsWith('The recording')")
                    self.assertEqual(self.page.eval("[document.getElementById('note').textContent,"
                                                    " document.getElementById('rec').disabled, !!torulux.recording]"),
                                     ['The recording failed: the page could not load or run its recorder '
                                      '(torulux-record.js); check the connection and try again.', False, False])
                finally:
                    other.shutdown()
        # The failed loads the test causes are no error of the page's.
        self.page.errors = [e for e in self.page.errors if 'torulux-record' not in e]


class Gamepads(PageTest):
    """A controller through a stubbed navigator.getGamepads, in the standard mapping: its controls
    give the frames the native program gives the keys they stand for."""

    def connect(self, **params):
        self.open(**params)
        self.page.eval("window.pad = {connected: true, axes: [0, 0, 0, 0],"
                       " buttons: Array.from({length: 17}, () => ({value: 0, pressed: false}))};"
                       " Object.defineProperty(navigator, 'getGamepads', {value: () => [null, pad]});"
                       " window.dispatchEvent(new Event('gamepadconnected'))")
        self.page.wait_for('!!window.toruluxPage.poll')

    def button(self, b, value):
        self.page.eval('pad.buttons[%d] = {value: %s, pressed: %s}' % (b, value, 'true' if value > 0.5 else 'false'))

    def test_controls_act_as_the_keys_the_window_maps_them_to(self):
        # (control, travel, the keys that go down or up): the D-pad and the left stick as the
        # arrows, a stick held past half its travel until back inside a third, a key held while
        # any control holds it, shoulders as keypad - and +, triggers as Insert and Delete.
        actions = [5, ('a0', 0.8, [('right', 'down')]), 10, ('a0', 0.4, []), 5, ('a0', 0.2, [('right', 'up')]), 3,
                   ('b5', 1, [('kpplus', 'down')]), 1, ('b5', 0, [('kpplus', 'up')]), 20,
                   ('b6', 0.7, [('ins', 'down')]), 8, ('b12', 1, [('up', 'down')]), 4, ('b6', 0, [('ins', 'up')]), 6,
                   ('b12', 0, [('up', 'up')]), ('a1', -0.6, [('up', 'down')]), 7, ('a1', 0, [('up', 'up')]),
                   ('b14', 1, [('left', 'down')]), 4, ('a0', -0.9, []), 5, ('b14', 0, []), 6, ('a0', 0, [('left', 'up')]),
                   ('b4', 1, [('kpminus', 'down')]), 2, ('b4', 0, [('kpminus', 'up')]), ('b7', 1, [('del', 'down')]), 9,
                   ('b7', 0, [('del', 'up')]), 4, ('b8', 1, [('esc', 'down')])]
        self.connect(scene='shadow', step='')
        items, since = [], {}
        for act in actions:
            if isinstance(act, int):
                self.assertFalse(self.page.eval('torulux.step(%d)' % act)['ended'])
                continue
            what, travel, keys = act
            t = self.page.eval('torulux.tick()') + 1
            if what[0] == 'a':
                self.page.eval('pad.axes[%s] = %s' % (what[1:], travel))
            else:
                self.button(int(what[1:]), travel)
            for name, how in keys:
                if how == 'down':
                    since[name] = t
                else:
                    items.append('%s@%d-%d' % (name, since.pop(name), t - 1))
        items.append('esc@%d' % since.pop('esc'))
        web = self.run_to_end()
        script = ','.join(items)
        native, data = native_frames('shadow', script, 100000)
        self.assertSameFrames(web, native, data, 'shadow with %s' % script)

    def test_start_pauses_and_goes_on(self):
        self.connect(scene='bsp')
        for paused in (True, False):
            self.button(9, 1)
            self.page.wait_for('Module._torulux_paused() === %d' % paused)
            self.button(9, 0)
            time.sleep(0.1)
            self.assertEqual(self.page.eval('Module._torulux_paused()'), int(paused))


class Layout(PageTest):
    """The page on a phone held upright and on its side, with touch, and on a desktop: the picture
    as large as the screen leaves it, the page without a scroll bar, each scene's help in the
    words of what the device has, and no start-up line on the page."""

    HELP = {
        'touch': {'shadow': 'The D-pad arrows turn the light about x and y, Ins and Del about z; + and \u2212 step the'
                            ' fill mode. Esc ends the scene.',
                  'bump': 'The D-pad arrows move the light. Esc ends the scene.',
                  'bsp': 'The D-pad arrows: \u2191 \u2193 move back and forward, \u2190 \u2192 turn. Esc ends the scene.',
                  'frustum': '\u2190 and \u2192 turn. Esc ends the scene.'},
        'keys': {'shadow': 'The arrow keys turn the light about x and y, Insert and Delete about z; keypad + and \u2212'
                           ' (or = and -) step the fill mode. Escape ends the scene.',
                 'bump': 'The arrow keys move the light. Escape ends the scene.',
                 'bsp': 'The arrow keys: \u2191 \u2193 move back and forward, \u2190 \u2192 turn. Escape ends the scene.',
                 'frustum': '\u2190 and \u2192 turn. Escape ends the scene.'},
    }

    def emulate(self, width, height, touch):
        self.page.send('Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=1, mobile=touch)
        self.page.send('Emulation.setTouchEmulationEnabled', enabled=touch, maxTouchPoints=5)

    def measure(self):
        return self.page.eval(
            "(() => { const r = (id) => document.getElementById(id).getBoundingClientRect();"
            " const pad = Array.from(document.querySelectorAll('#dpad button')).filter((b) => !b.hidden).map((b) => {"
            " const k = b.getBoundingClientRect(); return [b.dataset.code, Math.round(k.x), Math.round(k.y)]; });"
            " return {canvas: [r('screen').width, r('screen').height], frame: [r('frame').x, r('frame').right],"
            " keys: [r('keys').x, r('keys').bottom], help: document.getElementById('help').textContent,"
            " scroll: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight], pad,"
            " console: document.getElementById('console').textContent}; })()")

    def test_phone_upright_on_its_side_and_desktop(self):
        # (width, height, touch, the canvas at least, the controls beside the picture)
        for width, height, touch, least, beside in [(390, 844, True, (366, 274), False), (844, 390, True, (490, 368), True),
                                                    (1280, 800, False, (640, 480), False)]:
            self.emulate(width, height, touch)
            for scene in ['shadow', 'bump', 'bsp', 'frustum']:
                with self.subTest(size=(width, height), scene=scene):
                    self.open(scene=scene)
                    got = self.measure()
                    self.assertEqual(got['help'], self.HELP['touch' if touch else 'keys'][scene])
                    self.assertLessEqual(got['scroll'], [width, height], 'the page scrolls')
                    w, h = got['canvas']
                    self.assertGreaterEqual((w, h), least)
                    self.assertAlmostEqual(w / h, 4 / 3, delta=0.01)
                    if beside:
                        self.assertGreater(got['keys'][0], got['frame'][1], 'the keys are not beside the picture')
                    self.assertEqual(got['console'], '', 'a start-up line is on the page')
                    # The arrows as a D-pad: up above left and right, down below them.
                    pad = {c: (x, y) for c, x, y in got['pad']}
                    self.assertEqual(pad['4B'][1], pad['4D'][1])
                    self.assertLess(pad['4B'][0], pad['4D'][0])
                    if '48' in pad:
                        self.assertLess(pad['48'][1], pad['4B'][1])
                        self.assertGreater(pad['50'][1], pad['4B'][1])
                        self.assertEqual(pad['48'][0], pad['50'][0])
                        self.assertTrue(pad['4B'][0] < pad['48'][0] < pad['4D'][0])


def link_fragment(text):
    """The fragment of a link holding a session: its text deflate-raw compressed, base64url."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = c.compress(text.encode()) + c.flush()
    return '#session=' + base64.urlsafe_b64encode(packed).decode().rstrip('=')


def native_session(text, frames):
    """The native headless run of a session file's text for frames passes: (hashes, frames)."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'session.keys')
        with open(path, 'w') as f:
            f.write(text)
        return native_frames(None, '@' + path, frames)


class Links(PageTest):
    """Copy link puts the session so far in the address; opening it replays it frame-exact."""

    def test_a_copied_link_replays_the_session_frame_exact(self):
        # Played in real time on the paced page (ticks may be skipped there), paused, linked.
        self.open(scene='bsp')
        time.sleep(0.2)
        for code, hold in (('ArrowLeft', 0.4), ('ArrowUp', 0.5), ('ArrowRight', 0.2)):
            self.page.key(code, True)
            time.sleep(hold)
            self.page.key(code, False)
            time.sleep(0.1)
        self.page.key('ArrowUp', True)   # still held when the link is made
        time.sleep(0.2)
        self.page.key('KeyP', True)
        self.page.key('KeyP', False)
        time.sleep(0.2)
        on_show = base64.b64decode(self.page.eval('torulux.frame()'))
        self.page.eval("document.getElementById('link').click()")
        self.page.wait_for('torulux.link')
        link, text = self.page.eval('[torulux.link, torulux.session()]')
        self.assertEqual(self.page.eval('location.href'), link)
        self.assertTrue(text.startswith('# torulux session 1\n#: scene bsp\n#: height fnv1a64:'), text)
        self.assertEqual(len([line for line in text.split('\n') if '@' in line and line[0] != '#']), 4, text)
        # The session natively: the frame the page paused on is one of its frames.
        frames = int(text.strip().split('\n')[-1].split('-')[-1]) + 20
        native, data = native_session(text, frames)
        self.assertIn(on_show, data, 'the paused frame is not in the native run of the session')
        # The link in step mode: every frame the native ones.
        fragment = link[link.index('#'):]
        self.page.goto(base_url + 'index.html?' + urllib.parse.urlencode(dict(step='', frames=frames)) + fragment)
        self.page.eval('torulux.started')
        self.assertSameFrames(self.run_to_end(), native, data, 'the link')

    def test_the_replay_hands_over_to_the_user(self):
        text = '# torulux session 1\n#: scene bump\nleft@0-60\nup@30-40\n'
        self.page.goto(base_url + 'index.html' + link_fragment(text))
        self.page.eval('torulux.started')
        self.page.wait_for('torulux.frames > 2')
        sent = self.page.eval('torulux.keyBytes')
        self.page.key('ArrowRight', True)
        self.page.key('ArrowRight', False)
        self.assertEqual(self.page.eval("document.getElementById('note').textContent"), "Replaying the link's session…")
        self.page.wait_for("torulux.tick() > 70 && document.getElementById('note').textContent === ''")
        self.assertEqual(self.page.eval('torulux.keyBytes'), sent, "a key of the user's reached the replay")
        self.page.key('ArrowRight', True)
        self.page.key('ArrowRight', False)
        self.page.wait_for('torulux.keyBytes > %d' % sent)
        self.assertEqual(self.page.eval("document.getElementById('scene').value"), 'bump')

    def test_link_sessions_refused_as_the_native_program_refuses_them(self):
        # The page names a link's session 'the link'; natively a file of that name says the same.
        cases = [('# torulux session 2\nleft@3\n', {}), ('# torulux session 1\n#: colour red\n', {}),
                 ('# torulux session 1\n#: scene shadow\nleft@x\n', {}),
                 ('# torulux session 1\n#: scene shadow\n', dict(scene='bump')),
                 ('# torulux session 1\n#: scene shadow\n#: mode 2\n', dict(mode='3')),
                 ('# torulux session 1\n#: scene nope\n', {})]
        for text, params in cases:
            with self.subTest(text=text, params=params):
                with tempfile.TemporaryDirectory() as d:
                    with open(os.path.join(d, 'the link'), 'w') as f:
                        f.write(text)
                    args = [a for name, value in params.items() for a in ('--' + name, value)]
                    native = subprocess.run([os.path.join(NATIVE, 'demo'), '--headless', '--height',
                                             os.path.join(NATIVE, 'height.raw'), '--keys', '@the link'] + args,
                                            cwd=d, capture_output=True, text=True)
                self.assertEqual(native.returncode, 2, native.stderr)
                line = native.stderr.splitlines()[0].replace('demo: ', 'torulux: ', 1)
                self.page.goto('about:blank')   # a new document, not a change of fragment
                self.page.goto(base_url + 'index.html?' + urllib.parse.urlencode(params) + link_fragment(text))
                self.page.eval('torulux.started')
                self.assertEqual(self.page.eval('[torulux.ended, torulux.status]'), [True, 2])
                self.assertIn(line, self.page.eval('torulux.output'))

    def test_a_damaged_link_is_said_in_a_sentence(self):
        self.page.goto(base_url + 'index.html#session=' + link_fragment('# torulux session 1\n')[9:-4])
        self.page.wait_for('torulux.failure')
        self.assertEqual(self.page.eval('torulux.failure'), "This link's session could not be read (it is cut short "
                                                            "or changed); ask for the link again.")

    def test_a_scene_choice_leaves_the_link_behind(self):
        self.page.goto(base_url + 'index.html' + link_fragment('# torulux session 1\n#: scene bsp\nup@0-5\n'))
        self.page.eval('torulux.started')
        self.page.eval("const s = document.getElementById('scene'); s.value = 'frustum';"
                       " s.dispatchEvent(new Event('change'))")
        time.sleep(0.5)
        self.page.eval('torulux.started')
        self.assertEqual(self.page.eval('[location.search, location.hash, torulux.ended]'), ['?scene=frustum', '', False])


class Offline(PageTest):
    def test_a_visited_page_opens_with_the_server_gone(self):
        # A server of its own (its own origin, so its own service worker), shut once visited.
        self.page.send('Network.setBypassServiceWorker', bypass=False)
        other, url = browser.serve(SITE)
        try:
            self.page.goto(url + 'index.html?scene=bump')
            self.page.eval('torulux.started')
            self.assertTrue(self.page.eval('torulux.offline'), 'the site was not kept for use offline')
        finally:
            other.shutdown()
            other.server_close()
        with self.assertRaises(OSError):
            urllib.request.urlopen(url + 'index.html', timeout=5)
        self.page.goto(url + 'index.html?scene=bsp')
        self.page.eval('torulux.started')
        self.page.wait_for('torulux.frames > 10')
        self.assertEqual(self.page.eval('[torulux.failure, torulux.scene, torulux.wasm, document.title]'),
                         [None, 'bsp', 'torulux.wasm', 'torulux — BSP'])
        # Installable: the manifest names the program's icon, which is the native build's.
        manifest = self.page.eval("fetch('manifest.webmanifest').then((r) => r.json())")
        self.assertEqual(manifest['icons'][0]['src'], 'icon.png')
        with open(os.path.join(SITE, 'icon.png'), 'rb') as a, open(os.path.join(NATIVE, 'torulux.png'), 'rb') as b:
            self.assertEqual(a.read(), b.read(), "the site's icon is not the native build's (copy it to web/icon.png)")

    def test_a_recorder_once_used_records_with_the_server_gone(self):
        # The recorder is fetched on the first Record and kept then, as the model build is.
        self.page.send('Network.setBypassServiceWorker', bypass=False)
        other, url = browser.serve(SITE)
        try:
            for online in (True, False):
                if not online:
                    other.shutdown()
                    other.server_close()
                self.page.goto(url + 'index.html?scene=bump')
                self.page.eval('torulux.started')
                self.page.wait_for('torulux.offline && Module._torulux_passes() > 20')
                self.page.eval("document.getElementById('rec').click()")
                self.page.wait_for("document.getElementById('note').textContent.startsWith('Recorded')", 60)
                self.assertEqual(self.page.eval("torulux.recording.bytes.length > 1000 &&"
                                                " String.fromCharCode(...torulux.recording.bytes.slice(0, 6))"), 'GIF89a')
        finally:
            other.shutdown()
            other.server_close()


class Loading(PageTest):
    """The loading line until the first frame, and each failure as its sentence over the canvas."""

    def failure(self, url):
        self.page.goto(url)
        self.page.wait_for('torulux.failure')
        shown = self.page.eval("[document.getElementById('status').hidden, document.getElementById('status')"
                               ".textContent, torulux.failure, torulux.frames]")
        self.assertEqual(shown[0], False, 'the sentence is not on show')
        self.assertEqual(shown[1], shown[2])
        self.assertEqual(shown[3], 0)
        return shown[1]

    def expect_failed_loads(self, pattern):
        """Failed loads the test causes are no error of the page's."""
        self.page.errors = [e for e in self.page.errors if pattern not in e]

    def test_loading_line_until_the_first_frame(self):
        self.page.send('Fetch.enable', patterns=[{'urlPattern': '*torulux.wasm'}])
        self.page.goto(base_url + 'index.html?scene=bump')
        deadline = time.time() + 10
        while not self.page.paused and time.time() < deadline:
            self.page.eval('1')
            time.sleep(0.05)
        self.assertTrue(self.page.paused, 'the WebAssembly was never asked for')
        self.assertEqual(self.page.eval("[document.getElementById('status').hidden,"
                                        " document.getElementById('status').textContent]"), [False, 'Loading…'])
        self.page.send('Fetch.continueRequest', requestId=self.page.paused[0]['requestId'])
        self.page.send('Fetch.disable')
        self.page.eval('torulux.started')
        self.page.wait_for('torulux.frames > 0')
        self.assertTrue(self.page.eval("document.getElementById('status').hidden"))
        self.assertEqual(self.page.eval('torulux.wasm'), 'torulux.wasm')

    def test_blocked_webassembly(self):
        self.page.send('Network.enable')
        self.page.send('Network.setBlockedURLs', urls=['*torulux.wasm'])
        said = self.failure(base_url + 'index.html')
        self.assertEqual(said, 'The page could not load the demo (torulux.wasm): the server did not answer; '
                               'check the connection and reload.')
        self.expect_failed_loads('torulux.wasm')

    def test_blocked_script(self):
        self.page.send('Network.enable')
        self.page.send('Network.setBlockedURLs', urls=['*torulux.js'])
        said = self.failure(base_url + 'index.html')
        self.assertEqual(said, 'The page could not load the demo (torulux.js); check the connection and reload.')
        self.expect_failed_loads('torulux.js')

    def test_opened_as_a_file(self):
        said = self.failure('file://' + os.path.join(SITE, 'index.html'))
        self.assertTrue(said.startswith('This page was opened as a file'), said)

    def test_missing_height_page(self):
        with tempfile.TemporaryDirectory() as d:
            for n in os.listdir(SITE):
                if n != 'height.raw':
                    shutil.copy(os.path.join(SITE, n), d)
            other, url = browser.serve(d)
            try:
                said = self.failure(url + 'index.html')
            finally:
                other.shutdown()
        self.assertEqual(said, 'The page could not load the height page (height.raw): the server answered 404 '
                               'File not found.')
        self.expect_failed_loads('height.raw')

    def plain_frames(self, script, wasm):
        """The bump-map scene's attract frames through a browser changed by script (before the page)."""
        self.page.send('Page.addScriptToEvaluateOnNewDocument', source=script)
        keys, frames = key_file('bump.keys')
        native, data = native_frames('bump', keys, frames)
        self.open(scene='bump', step='', keys=keys, frames=frames)
        self.assertEqual(self.page.eval('torulux.wasm'), wasm)
        self.assertSameFrames(self.run_to_end(), native, data, 'bump through ' + wasm)

    def test_without_simd_the_plain_build_gives_the_same_frames(self):
        self.plain_frames('WebAssembly.validate = () => false;', 'torulux-plain.wasm')

    def test_a_rejected_simd_compile_falls_back_to_the_plain_build(self):
        self.plain_frames("(() => { const real = WebAssembly.instantiate; let first = true;"
                          " WebAssembly.instantiate = (b, i) => { if (first) { first = false;"
                          " return Promise.reject(new WebAssembly.CompileError('no SIMD')); } return real(b, i); };"
                          " })();", 'torulux-plain.wasm')

    def test_no_webassembly_the_browser_compiles(self):
        self.page.send('Page.addScriptToEvaluateOnNewDocument', source=(
            "WebAssembly.instantiate = () => Promise.reject(new WebAssembly.CompileError('refused'));"))
        said = self.failure(base_url + 'index.html')
        self.assertEqual(said, "This browser could not start the demo's WebAssembly (refused); a browser from 2021 "
                               "or later runs it.")


# The first load: the page, its script, the WebAssembly and the height page, as served.
FIRST_LOAD = ('index.html', 'page.js', 'torulux.js', 'torulux.wasm', 'height.raw')


class Site(unittest.TestCase):
    def test_first_load_at_most_120_kb_compressed(self):
        total = sum(len(gzip.compress(open(os.path.join(SITE, n), 'rb').read(), 9)) for n in FIRST_LOAD)
        self.assertLessEqual(total, 120000, 'the first load gzip-compressed: %d bytes' % total)

    def test_served_compressed(self):
        # The local server sends each file of the first load gzip-compressed to a client that
        # takes it so, the same bytes once decompressed, and plain to one that does not.
        for name in FIRST_LOAD:
            with self.subTest(name=name):
                with open(os.path.join(SITE, name), 'rb') as f:
                    want = f.read()
                for accept in ('gzip, deflate', None):
                    req = urllib.request.Request(base_url + name, headers={'Accept-Encoding': accept} if accept else {})
                    with urllib.request.urlopen(req) as r:
                        body = r.read()
                        encoding = r.headers.get('Content-Encoding')
                    self.assertEqual(encoding, 'gzip' if accept else None)
                    self.assertEqual(gzip.decompress(body) if accept else body, want)

    def test_same_height_page_as_native(self):
        with open(os.path.join(SITE, 'height.raw'), 'rb') as a, open(os.path.join(NATIVE, 'height.raw'), 'rb') as b:
            self.assertEqual(hashlib.sha256(a.read()).hexdigest(), hashlib.sha256(b.read()).hexdigest())


# Script names of the keys the tests press; the main-row = and - also press keypad + and -.
NATIVE_NAMES = {'ArrowUp': ['up'], 'ArrowDown': ['down'], 'ArrowLeft': ['left'], 'ArrowRight': ['right'],
                'Insert': ['ins'], 'Delete': ['del'], 'NumpadAdd': ['kpplus'], 'NumpadSubtract': ['kpminus'],
                'Numpad4': ['left'], 'Escape': ['esc'], 'Equal': ['0x0d', 'kpplus'], 'Minus': ['0x0c', 'kpminus'],
                'button:4E': ['kpplus'], 'button:4D': ['right']}


if __name__ == '__main__':
    SITE, NATIVE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[3:], exit=False).result
    failed = len({str(test).split(' (')[0] + str(type(test)) for test, _ in result.failures + result.errors})
    print('%d passed, %d failed' % (max(result.testsRun - failed, 0), failed))
    sys.exit(1 if failed or not result.testsRun else 0)
