# browser.py — headless chromium driven over the DevTools protocol, and a static file server
# for the site it loads: what the web page's tests stand on.
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
import serve as site_server  # noqa: E402


class Failure(Exception):
    pass


def serve(root, headers=None):
    """Serves the directory root on 127.0.0.1 at a free port, with the extra response headers
    given (a dict), as scripts/web.sh serves the site; returns (server, base URL)."""
    server = site_server.server(root, headers=headers, quiet=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, 'http://127.0.0.1:%d/' % server.server_address[1]


class Chromium:
    """One headless chromium with a fresh profile; pages are opened with page()."""

    def __init__(self, binary=None, window=(1100, 900)):
        self.binary = binary or shutil.which('chromium') or '/usr/bin/chromium'
        if not os.access(self.binary, os.X_OK):
            raise Failure('chromium is not installed (%s)' % self.binary)
        self.profile = tempfile.mkdtemp(prefix='torulux-chromium-')
        self.log = open(os.path.join(self.profile, 'stderr.log'), 'w+')
        args = [self.binary, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + self.profile, '--remote-debugging-port=0',
                '--window-size=%d,%d' % window, 'about:blank']
        if os.geteuid() == 0:
            args.insert(1, '--no-sandbox')  # chromium refuses to run as root inside its sandbox
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log)
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.time() + 30
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self.process.poll() is not None or time.time() > deadline:
                self.close()
                raise Failure('chromium did not start: ' + self.stderr_tail())
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.readline())

    def stderr_tail(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()[-2000:]

    def page(self):
        """A new tab, as a Page."""
        req = urllib.request.Request('http://127.0.0.1:%d/json/new?about:blank' % self.port, method='PUT')
        info = json.load(urllib.request.urlopen(req, timeout=10))
        return Page(info['webSocketDebuggerUrl'], info['id'], self.port)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """One tab: commands, awaited evaluation, and every console message and exception it logs."""

    def __init__(self, ws_url, target_id, port):
        self.ws = websocket.create_connection(ws_url, timeout=120, suppress_origin=True)
        self.target_id, self.port = target_id, port
        self.next_id = 0
        self.errors = []      # console errors, uncaught exceptions, failed loads
        self.messages = []    # every console message, as 'type: text'
        self.paused = []      # requests held by Fetch.enable, as Fetch.requestPaused gives them
        self.send('Runtime.enable')
        self.send('Log.enable')
        self.send('Page.enable')

    def _event(self, msg):
        method, p = msg.get('method'), msg.get('params', {})
        if method == 'Runtime.consoleAPICalled':
            text = ' '.join(str(a.get('value', a.get('description', ''))) for a in p.get('args', []))
            self.messages.append('%s: %s' % (p['type'], text))
            if p['type'] in ('error', 'assert'):
                self.errors.append('console.%s: %s' % (p['type'], text))
        elif method == 'Runtime.exceptionThrown':
            d = p['exceptionDetails']
            self.errors.append('exception: %s' % d.get('exception', {}).get('description', d.get('text')))
        elif method == 'Fetch.requestPaused':
            self.paused.append(p)
        elif method == 'Log.entryAdded' and p['entry']['level'] == 'error':
            e = p['entry']
            self.errors.append('log: %s %s' % (e.get('text'), e.get('url', '')))

    def send(self, method, **params):
        self.next_id += 1
        mid = self.next_id
        self.ws.send(json.dumps({'id': mid, 'method': method, 'params': params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get('id') == mid:
                if 'error' in msg:
                    raise Failure('%s: %s' % (method, msg['error'].get('message')))
                return msg.get('result', {})
            self._event(msg)

    def eval(self, expression):
        """The value of a JavaScript expression, promises awaited."""
        r = self.send('Runtime.evaluate', expression=expression, awaitPromise=True, returnByValue=True)
        if 'exceptionDetails' in r:
            d = r['exceptionDetails']
            raise Failure('%s: %s' % (expression[:80], d.get('exception', {}).get('description', d.get('text'))))
        return r['result'].get('value')

    def wait_for(self, expression, seconds=30):
        """Polls until a JavaScript expression is true (other events are taken in meanwhile)."""
        deadline = time.time() + seconds
        while not self.eval(expression):
            if time.time() > deadline:
                raise Failure('never true: ' + expression)
            time.sleep(0.05)

    def goto(self, url):
        self.send('Page.navigate', url=url)
        deadline = time.time() + 30
        while self.eval('document.readyState') != 'complete':
            if time.time() > deadline:
                raise Failure('page did not load: ' + url)
            time.sleep(0.05)

    def key(self, code, down):
        """A real key event, as the keyboard would send it, by physical key (KeyboardEvent.code)."""
        self.send('Input.dispatchKeyEvent', type='rawKeyDown' if down else 'keyUp', code=code,
                  key=KEY_NAMES.get(code, code), windowsVirtualKeyCode=VIRTUAL_KEYS.get(code, 0))

    def screenshot(self, path, clip=None):
        params = {'format': 'png'}
        if clip:
            params['clip'] = dict(clip, scale=1)
        data = base64.b64decode(self.send('Page.captureScreenshot', **params)['data'])
        # Written under a name of its own beside the picture (mkstemp: unguessable, made anew, so
        # nothing planted there is followed), then renamed into place once whole.
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix='.' + os.path.basename(path) + '.')
        try:
            with os.fdopen(fd, 'wb') as f:
                f.write(data)
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(tmp, 0o666 & ~umask)  # as a file made by open() would be
            os.replace(tmp, path)
        except BaseException:
            os.unlink(tmp)
            raise

    def close(self):
        try:
            urllib.request.urlopen('http://127.0.0.1:%d/json/close/%s' % (self.port, self.target_id), timeout=10)
        except OSError:
            pass
        self.ws.close()


KEY_NAMES = {'Tab': 'Tab', 'ArrowUp': 'ArrowUp', 'ArrowDown': 'ArrowDown', 'ArrowLeft': 'ArrowLeft', 'ArrowRight': 'ArrowRight',
             'Insert': 'Insert', 'Delete': 'Delete', 'NumpadAdd': '+', 'NumpadSubtract': '-', 'Escape': 'Escape',
             'Equal': '=', 'Minus': '-'}
VIRTUAL_KEYS = {'Tab': 9, 'ArrowUp': 38, 'ArrowDown': 40, 'ArrowLeft': 37, 'ArrowRight': 39, 'Insert': 45, 'Delete': 46,
                'NumpadAdd': 107, 'NumpadSubtract': 109, 'Escape': 27, 'Equal': 187, 'Minus': 189}
