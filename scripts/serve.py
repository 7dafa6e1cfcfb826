#!/usr/bin/env python3
# serve.py — the local server of scripts/web.sh: the site's static files on 127.0.0.1. A request
# whose path cannot name a file of the site is refused plainly: a NUL or another control byte, a
# bad %-escape or a path too long is 400 or 414; a dot segment, an encoded slash or a link out of
# the site is 404. Every request is one line on standard error, a failure included; no traceback.
# The page's text and WebAssembly go gzip-compressed to a browser that accepts it (as a static
# host's compression would), each file compressed once and kept while it is unchanged.
# Usage: python3 scripts/serve.py SITE PORT
import functools
import gzip
import http.server
import io
import os
import threading
import sys
import urllib.parse

MAX_PATH = 1024  # bytes of a request's path, before its query
COMPRESSED = ('.html', '.js', '.wasm', '.raw', '.json', '.webmanifest', '.svg')
_gzipped = {}  # path -> ((size, mtime), compressed bytes)
_gzipped_lock = threading.Lock()


def gzipped(path):
    """The file's bytes gzip-compressed, made once for each version of the file."""
    st = os.stat(path)
    key = (st.st_size, st.st_mtime_ns)
    with _gzipped_lock:
        hit = _gzipped.get(path)
    if hit and hit[0] == key:
        return hit[1]
    with open(path, 'rb') as f:
        data = gzip.compress(f.read(), 9, mtime=0)
    with _gzipped_lock:
        _gzipped[path] = (key, data)
    return data


class Handler(http.server.SimpleHTTPRequestHandler):
    """The site's files, refusing what names none of them; headers (a dict) go on every answer."""

    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript',
                      '.webmanifest': 'application/manifest+json'}
    headers_out = {}
    quiet = False

    def refusal(self):
        """The status the request's path is refused with, or None when it may name a file."""
        raw = self.path.split('?', 1)[0].split('#', 1)[0]
        if len(raw) > MAX_PATH:
            return 414
        try:
            path = urllib.parse.unquote(raw, errors='strict')
        except UnicodeDecodeError:
            return 400
        if not path.startswith('/') or any(ord(c) < 32 or ord(c) == 127 for c in path):
            return 400
        if '%2f' in raw.lower() or '%5c' in raw.lower() or '\\' in path:
            return 404
        if any(part in ('.', '..') for part in path.split('/')):
            return 404
        root = os.path.realpath(self.directory)
        where = os.path.realpath(os.path.join(root, path.lstrip('/')))
        if where != root and not where.startswith(root + os.sep):
            return 404
        return None

    def send_head(self):
        code = self.refusal()
        if code:
            self.send_error(code)
            return None
        try:
            compressed = self.compressed()
            if compressed is not None:
                return compressed
            return super().send_head()
        except (OSError, ValueError):
            self.send_error(404)
            return None

    def compressed(self):
        """The answer as gzip for a file of the page that the client takes so; else None."""
        path = self.translate_path(self.path)
        accepts = [e.split(';')[0].strip() for e in self.headers.get('Accept-Encoding', '').split(',')]
        if 'gzip' not in accepts or not path.endswith(COMPRESSED) or not os.path.isfile(path):
            return None
        data = gzipped(path)
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Encoding', 'gzip')
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Vary', 'Accept-Encoding')
        self.end_headers()
        return io.BytesIO(data)

    def end_headers(self):
        for name, value in self.headers_out.items():
            self.send_header(name, value)
        super().end_headers()

    def log_error(self, *args):
        pass  # send_error's detail: the request's own line follows with the status

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that goes away mid-answer, or anything else a request raises: one line.
        error = sys.exc_info()[1]
        if not isinstance(error, ConnectionError):
            sys.stderr.write('serve.py: a request from %s failed: %s\n' % (client_address[0], error))


def server(root, port=0, headers=None, quiet=False):
    """A server of the directory root on 127.0.0.1 at port (0: a free one), not yet serving."""
    handler = type('SiteHandler', (Handler,), {'headers_out': dict(headers or {}), 'quiet': quiet})
    return Server(('127.0.0.1', port), functools.partial(handler, directory=root))


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        sys.stderr.write('usage: serve.py SITE PORT\n')
        return 2
    try:
        s = server(sys.argv[1], int(sys.argv[2]))
    except OSError as e:
        sys.stderr.write('serve.py: cannot serve on 127.0.0.1:%s: %s\n' % (sys.argv[2], e.strerror or e))
        return 1
    try:
        s.serve_forever()
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == '__main__':
    sys.exit(main())
