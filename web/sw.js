// sw.js — the page's service worker: the site kept in the browser's cache, so that a page once
// visited opens without a network. Every request of the site goes to the network first (a
// rebuilt site is seen at once) and its answer is kept; without a network the kept one is
// given. The page's own files are kept when it is installed, and the WebAssembly file the page
// runs when the page names it, with its script (the other builds are never fetched for nothing:
// the model build is kept once a page has run it, and the recorder, record.js with
// torulux-record.js and its WebAssembly, once a recording was made: its worker's requests come
// here too).
'use strict';

const CACHE = 'torulux-site';
const SHELL = ['./', 'index.html', 'page.js', 'gamepad.js', 'model.js', 'filter.js', 'torulux.js', 'height.raw', 'manifest.webmanifest', 'icon.png'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(SHELL)).then(() => self.skipWaiting()));
});
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

// The page names its WebAssembly file once it runs; the answer says when it is kept.
self.addEventListener('message', (e) => {
  const name = e.data && e.data.keep;
  if (typeof name !== 'string' || !/^[\w.-]+\.wasm$/.test(name)) return;
  // torulux-model-plain.wasm runs with torulux-model.js, say.
  const script = name.replace(/(-plain)?\.wasm$/, '.js');
  const keep = (c, n) => c.match(n).then((hit) => hit || c.add(n));
  e.waitUntil(caches.open(CACHE).then((c) => Promise.all([keep(c, name), keep(c, script)]))
    .then(() => e.source.postMessage({ kept: name }), () => e.source.postMessage({ kept: null })));
});

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin) return;
  e.respondWith(fetch(e.request).then((r) => {
    if (r.ok && r.status === 200) {
      const copy = r.clone();
      e.waitUntil(caches.open(CACHE).then((c) => c.put(e.request.mode === 'navigate' ? 'index.html' : e.request, copy)));
    }
    return r;
  }, (err) => caches.open(CACHE).then((c) =>
    c.match(e.request.mode === 'navigate' ? 'index.html' : e.request, { ignoreSearch: true })).then((hit) => {
    if (hit) return hit;
    throw err;
  })));
});
