// page.js — the page around the program: its loading (the WebAssembly with SIMD where the
// browser has it, else the plain build) and every failure said in one sentence, the canvas the
// frames are shown on, the keyboard and the on-screen keys as scan code set 1 bytes handed over
// once a tick, the scene picker, the fill-mode label, screenshots, fullscreen, the pause while
// hidden, the session's link (and its replay), the service worker that keeps the site for use
// offline, the step mode a test drives, and the scripts fetched only when wanted: game
// controllers (gamepad.js), screen filters (filter.js, when the address asks for one), a model
// file of the user's (model.js, once a frame is on show, or first of all on a page given one: it
// runs the model build), a recording (record.js, on the first press of Record) and the scaled
// screenshot (shot.js, when the address asks for it).
'use strict';

(function () {
  const WIDTH = 320, HEIGHT = 200, FRAME = WIDTH * HEIGHT;
  const SCENES = ['shadow', 'bump', 'bsp', 'frustum'];
  const FILL_MODES = ['flat', 'Gouraud', 'highlight', 'texture', 'environment', 'bump', 'bump environment'];

  // Scan code set 1 by physical key (KeyboardEvent.code), 0xE0nn for the grey keys the keyboard
  // sends with the E0 prefix, so the grey arrows set their keypad twins: the build writes it in
  // here from the program's own table (platform/scancodes.inc, by web/scancodes.py).
  const SET1 = {};
  SET1_TABLE;
  // Keyboards without a keypad: the main-row - and = also act as keypad - and +.
  const ALSO = { Minus: 0x4A, Equal: 0x4E };
  // The keys the scenes read; the page keeps them from scrolling or doing anything else.
  const DEMO_KEYS = new Set(['Escape', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Insert',
    'Delete', 'NumpadAdd', 'NumpadSubtract', 'Numpad8', 'Numpad2', 'Numpad4', 'Numpad6',
    'Numpad0', 'NumpadDecimal', 'Minus', 'Equal', 'Tab']);

  const params = new URLSearchParams(location.search);
  // The program is given the name as written, and refuses one it does not have in its words.
  let scene = SCENES.includes(params.get('scene')) ? params.get('scene') : 'shadow';
  const stepMode = params.has('step');
  const benchmark = params.has('benchmark');

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const image = ctx.createImageData(WIDTH, HEIGHT);
  const pixels = new Uint32Array(image.data.buffer);
  const palette = new Uint32Array(256);
  const shown = new Uint8Array(FRAME + 768);   // the frame on show: indices, then the DAC
  let shownOverscan = -1;
  let running = false;                          // the program is in its scene
  let loaded = false;                           // the first frame is on show
  const held = new Map();                       // KeyboardEvent.code -> codes it pressed

  // ---- Loading and failure: one sentence over the canvas, never a black one --------------------
  function showStatus(text, failed) {
    const box = $('status');
    box.hidden = false;
    box.classList.toggle('failed', !!failed);
    box.textContent = text;
  }
  function fail(sentence) {
    if (api.failure) return;
    api.failure = sentence;
    running = false;
    showStatus(sentence, true);
    started();
  }

  // ---- The pause while hidden: a wait does not end while the page is hidden ------------------
  let resumeWaiters = [];
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      releaseAll();
      return;
    }
    const w = resumeWaiters;
    resumeWaiters = [];
    w.forEach((f) => f());
  });

  // ---- Frames ---------------------------------------------------------------------------
  function present(screen, dac, overscan, graphics) {
    if (graphics) {
      shown.set(screen, 0);
      shown.set(dac, FRAME);
    } else {
      shown.fill(0);
    }
    for (let i = 0; i < 256; i++) {
      const r = shown[FRAME + i * 3] & 63, g = shown[FRAME + i * 3 + 1] & 63, b = shown[FRAME + i * 3 + 2] & 63;
      palette[i] = 0xFF000000 | ((b << 2 | b >> 4) << 16) | ((g << 2 | g >> 4) << 8) | (r << 2 | r >> 4);
    }
    if (hooks.tone) hooks.tone(palette);
    for (let i = 0; i < FRAME; i++) pixels[i] = palette[shown[i]];
    if (hooks.draw) hooks.draw(image);
    else ctx.putImageData(image, 0, 0);
    const border = graphics ? overscan : 0;
    if (border !== shownOverscan) {
      shownOverscan = border;
      const c = palette[border];
      $('frame').style.backgroundColor = `rgb(${c & 255},${c >> 8 & 255},${c >> 16 & 255})`;
    }
    api.frames++;
    if (!loaded) {
      loaded = true;
      $('status').hidden = true;
      if (!params.has('file')) load('model.js');
    }
    showFillMode();
    showNote();
  }

  // Step mode: the SHA-256 of each frame dbuffer puts on the screen, indices then the DAC.
  let recorded = new Uint8Array(FRAME + 768);
  function record(screen, dac) {
    recorded = new Uint8Array(FRAME + 768);
    recorded.set(screen, 0);
    recorded.set(dac, FRAME);
    api.hashes.push(digest(recorded));
  }
  const base64 = (bytes) => { let s = ''; bytes.forEach((b) => { s += String.fromCharCode(b); }); return btoa(s); };

  async function digest(bytes) {
    const d = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return Array.from(d, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  let shownMode = -2;
  function showFillMode() {
    const mode = Module._torulux_fill_mode();
    if (mode === shownMode) return;
    shownMode = mode;
    $('fillmode').textContent = mode >= 0 ? `Fill mode ${mode}: ${FILL_MODES[mode]}` : '';
  }

  // The note beside the fill mode: a link replaying, then what became of a copied link.
  let replayShown = false, noteText = '';
  function showNote() {
    const replaying = running && !!Module._torulux_replaying();
    if (replaying === replayShown) return;
    replayShown = replaying;
    $('note').textContent = replaying ? "Replaying the link's session…" : noteText;
  }
  function note(text) {
    noteText = text;
    if (!replayShown) $('note').textContent = text;
  }

  // ---- The session's link: its text compressed (deflate-raw) and base64url'd in the fragment -----
  const b64url = (bytes) => base64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  async function through(bytes, transform) {
    return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(transform)).arrayBuffer());
  }
  // The address of the session so far: the page, then #session= and the session file's text.
  async function sessionLink() {
    const text = Module.UTF8ToString(Module._torulux_session());
    const packed = await through(new TextEncoder().encode(text), new CompressionStream('deflate-raw'));
    return location.origin + location.pathname + '#session=' + b64url(packed);
  }
  // A link's session text, or null for an address without one; a Refusal when it cannot be read.
  async function linkedSession() {
    const m = /^#session=([A-Za-z0-9_-]*)$/.exec(location.hash);
    if (!m) return null;
    try {
      const b = atob(m[1].replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - m[1].length % 4) % 4));
      const bytes = Uint8Array.from(b, (c) => c.charCodeAt(0));
      return new TextDecoder('utf-8', { fatal: true }).decode(await through(bytes, new DecompressionStream('deflate-raw')));
    } catch (e) {
      throw new Refusal("This link's session could not be read (it is cut short or changed); ask for the link again.");
    }
  }
  async function copyLink() {
    if (!running) return;
    const url = await sessionLink();
    history.replaceState(null, '', url);
    api.link = url;
    try {
      await navigator.clipboard.writeText(url);
      note('Link copied: it replays this session.');
    } catch (e) {
      note('The link is in the address bar: it replays this session.');
    }
  }

  // 320x200 shown as 4:3 (mode 13h pixels are 1.2 times taller than wide) or square, as large
  // as the page's width and what its height leaves over allow (in fullscreen, the screen's). On a
  // short landscape screen the controls go beside the picture, in a column of SIDE pixels
  // (less the padding and the gap).
  const SIDE = 318;
  function layout() {
    const shape = $('square').checked ? HEIGHT / WIDTH : 3 / 4;
    const main = document.querySelector('main');
    const side = innerWidth > innerHeight && innerHeight < 560;
    main.classList.toggle('side', side);
    let aw, ah;
    if (side) {
      aw = innerWidth - SIDE;
      ah = innerHeight - 16;
    } else {
      aw = Math.min($('frame').clientWidth, document.fullscreenElement ? Infinity : 1280);
      ah = innerHeight - (main.offsetHeight - canvas.offsetHeight);
    }
    let w = aw, h = w * shape;
    if (h > ah) { h = Math.max(ah, 1); w = h / shape; }
    canvas.style.width = Math.floor(w) + 'px';
    canvas.style.height = Math.floor(h) + 'px';
  }

  // The scene's keys in a sentence, in the words of a keyboard or of the on-screen keys.
  const touch = matchMedia('(pointer: coarse)').matches;
  const WORDS = touch ? { A: 'The D-pad arrows', I: 'Ins and Del', K: '+ and −', E: 'Esc' }
    : { A: 'The arrow keys', I: 'Insert and Delete', K: 'keypad + and − (or = and -)', E: 'Escape' };
  const HELP = {
    shadow: 'A turn the light about x and y, I about z; K step the fill mode.',
    bump: 'A move the light.',
    bsp: 'A: ↑ ↓ move back and forward, ← → turn.',
    frustum: '← and → turn.',
  };
  const help = (name) => (HELP[name] + ' E ends the scene.').replace(/\b[AIKE]\b/g, (w) => WORDS[w]);

  // ---- Keys -------------------------------------------------------------------------------
  // The keys' changes since the program's last wait are handed to it at its next wait, at most
  // a release, a press and a release of each key: the releases of keys it held, then the
  // presses, then the releases of keys pressed and let go meanwhile (a tap still shows for a
  // pass). However fast events come, the program's queue holds no more than a tick of them, so
  // letting every key go stops the motion within a tick or two.
  const keys = new Map();   // scan code -> {sent: down as the program has it, down, pressed}
  let touched = [];         // the codes changed since the last hand-over, in order
  function sendByte(b) {
    Module._torulux_key(b);
    api.keyBytes++;
  }
  function sendCode(code, release) {
    if (code >> 8) sendByte(code >> 8);
    sendByte((code & 0x7F) | (release ? 0x80 : 0));
  }
  function mark(code, down) {
    // A link's session replays its own keys alone; the user's come once it is done.
    if (!running || Module._torulux_replaying()) return;
    let k = keys.get(code);
    if (!k) keys.set(code, k = { sent: false, down: false, pressed: false });
    if (!touched.includes(code)) touched.push(code);
    k.down = down;
    if (down) k.pressed = true;
  }
  function handOver() {
    if (hooks.poll) hooks.poll();
    if (!running) { touched = []; return; }
    const t = touched;
    touched = [];
    t.forEach((c) => { const k = keys.get(c); if (k.sent && (!k.down || k.pressed)) { sendCode(c, true); k.sent = false; } });
    t.forEach((c) => { const k = keys.get(c); if (!k.sent && (k.down || k.pressed)) { sendCode(c, false); k.sent = true; } });
    t.forEach((c) => { const k = keys.get(c); if (k.sent && !k.down) { sendCode(c, true); k.sent = false; } k.pressed = false; });
  }
  // The program resumes from a wait through this: the keys first.
  const resume = (wake) => () => { handOver(); wake(); };
  function press(id, codes) {
    if (held.has(id)) return;   // the typematic repeat and a second finger change nothing
    held.set(id, codes);
    codes.forEach((c) => mark(c, true));
  }
  function release(id) {
    const codes = held.get(id);
    if (!codes) return;
    held.delete(id);
    codes.forEach((c) => mark(c, false));
  }
  function releaseAll() { Array.from(held.keys()).forEach(release); }

  // P and the Pause button pause and go on; '.' runs one pass while paused (its press is then
  // no key of the scene's); Escape also ends a pause, so that it ends the run whatever. In step
  // mode the test's driver has the clock, and these are the scene's keys.
  let periodStepped = false;
  function togglePause() {
    if (!running || stepMode) return;
    Module._torulux_pause();
    $('pause').textContent = Module._torulux_paused() ? 'Go on' : 'Pause';
  }
  function pageKey(e) {
    if (stepMode || e.ctrlKey || e.altKey || e.metaKey) return false;
    if (e.code === 'KeyP' || e.code === 'Pause') {
      if (e.type === 'keydown' && !e.repeat) togglePause();
      return true;
    }
    if (e.code === 'Period') {
      if (e.type === 'keydown' && Module._torulux_paused()) {
        if (!e.repeat) Module._torulux_step_pass();
        periodStepped = true;
        return true;
      }
      if (e.type === 'keyup' && periodStepped) { periodStepped = false; return true; }
    }
    if (e.code === 'Escape' && e.type === 'keydown' && Module._torulux_paused()) togglePause();
    return false;
  }

  function onKey(e) {
    const code = SET1[e.code];
    if (code === undefined || !running) return;
    if (pageKey(e)) { e.preventDefault(); return; }
    // While the scene runs its keys are the demo's, whatever has the focus: the picker and the
    // buttons change nothing by them (the picker changes scene only when a choice is made).
    if (DEMO_KEYS.has(e.code) && !e.ctrlKey && !e.altKey && !e.metaKey) e.preventDefault();
    if (e.type === 'keydown') {
      if (e.repeat) return;
      press(e.code, ALSO[e.code] ? [code, ALSO[e.code]] : [code]);
    } else {
      release(e.code);
    }
  }
  // What the scripts fetched later use. Game controllers: gamepad.js, fetched once one is first
  // connected, polls them once a tick.
  const load = (src) => document.body.appendChild(Object.assign(document.createElement('script'), { src }));
  const hooks = window.toruluxPage = {
    press, release, pause: togglePause, load, fail, note, layout, download, number: nextNumber,
    chunk, zlib,
  };
  if (params.has('screenshot-scale')) load('shot.js');
  window.addEventListener('gamepadconnected', () => load('gamepad.js'), { once: true });
  // Screen filters (filter.js: its tone and draw), fetched only for a page that asks for one.
  if (/[?&](filter|gamma|brightness|contrast)=/.test(location.search)) load('filter.js');
  // A script of the program's, or model.js on a page given a model (it loads the model build).
  hooks.start = (name) => {
    load(name).onerror = () => fail(`The page could not load the demo (${name}); check the connection and reload.`);
  };
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('keyup', onKey, true);
  window.addEventListener('blur', releaseAll);

  // On-screen keys: held while pressed, by finger, pen or mouse.
  document.querySelectorAll('#keys button').forEach((b) => {
    const id = 'button:' + b.dataset.code;
    const code = parseInt(b.dataset.code, 16);
    b.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      b.setPointerCapture(e.pointerId);
      b.classList.add('down');
      press(id, [code]);
    });
    const up = () => { b.classList.remove('down'); release(id); };
    b.addEventListener('pointerup', up);
    b.addEventListener('pointercancel', up);
    b.addEventListener('lostpointercapture', up);
    b.addEventListener('contextmenu', (e) => e.preventDefault());
  });

  // ---- Screenshot: an 8-bit indexed PNG of the frame on show, its palette the DAC ----------
  const CRC = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; i++) c = CRC[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }
  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }
  async function zlib(raw) {
    if (typeof CompressionStream === 'function') {
      const stream = new Blob([raw]).stream().pipeThrough(new CompressionStream('deflate'));
      return new Uint8Array(await new Response(stream).arrayBuffer());
    }
    // Stored blocks of at most 65535 bytes, then the Adler-32 of the data.
    const blocks = Math.ceil(raw.length / 65535);
    const out = new Uint8Array(2 + raw.length + blocks * 5 + 4);
    out[0] = 0x78; out[1] = 0x01;
    let o = 2;
    for (let i = 0; i < blocks; i++) {
      const part = raw.subarray(i * 65535, Math.min(raw.length, (i + 1) * 65535));
      out[o] = i === blocks - 1 ? 1 : 0;
      out[o + 1] = part.length & 255; out[o + 2] = part.length >> 8;
      out[o + 3] = ~part.length & 255; out[o + 4] = (~part.length >> 8) & 255;
      out.set(part, o + 5);
      o += 5 + part.length;
    }
    let a = 1, b = 0;
    for (let i = 0; i < raw.length; i++) { a = (a + raw[i]) % 65521; b = (b + a) % 65521; }
    new DataView(out.buffer).setUint32(o, ((b << 16) | a) >>> 0);
    return out;
  }
  // The pixels' shape, as the native dumps carry it: 6 across and 5 down a unit, 5 wide to 6 tall.
  const PIXEL_SHAPE = new Uint8Array([0, 0, 0, 6, 0, 0, 0, 5, 0]);
  async function screenshotPng(frame = shown.slice()) {
    const header = new Uint8Array(13);
    const hv = new DataView(header.buffer);
    hv.setUint32(0, WIDTH); hv.setUint32(4, HEIGHT);
    header[8] = 8; header[9] = 3;   // 8 bits per pixel, indexed colour
    const plte = new Uint8Array(768);
    for (let i = 0; i < 768; i++) { const v = frame[FRAME + i] & 63; plte[i] = v << 2 | v >> 4; }
    const raw = new Uint8Array(HEIGHT * (WIDTH + 1));   // each row: filter type 0, the indices
    for (let y = 0; y < HEIGHT; y++) raw.set(frame.subarray(y * WIDTH, (y + 1) * WIDTH), y * (WIDTH + 1) + 1);
    const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
      chunk('PLTE', plte), chunk('pHYs', PIXEL_SHAPE), chunk('IDAT', await zlib(raw)), chunk('IEND', new Uint8Array(0))];
    const png = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let o = 0;
    for (const p of parts) { png.set(p, o); o += p.length; }
    return png;
  }
  // Screenshots number on from the last one saved, on this page or an earlier one (local storage).
  function nextNumber(key) {
    let n = 0;
    try { n = parseInt(localStorage.getItem(key), 10) || 0; } catch (e) { /* no storage */ }
    n = n >= 0 && n < 9999 ? n + 1 : 1;
    try { localStorage.setItem(key, String(n)); } catch (e) { /* no storage: numbered from 1 */ }
    return String(n).padStart(4, '0');
  }
  function download(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = api.saved = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }
  // The scaled screenshot (shot.js, for a page given ?screenshot-scale=N) goes beside it.
  $('shot').addEventListener('click', async (e) => {
    e.currentTarget.blur();
    const frame = shown.slice(), png = await screenshotPng(frame);
    const name = `torulux-${scene}-${nextNumber('torulux.shot')}`;
    download(new Blob([png], { type: 'image/png' }), name + '.png');
    if (hooks.shot) hooks.shot(frame, png, name);
  });
  // Record: record.js, fetched on the first press, takes the button over and records.
  $('rec').onclick = () => load('record.js');

  // ---- Page controls --------------------------------------------------------------------
  // A choice of scene, and Start again, leave a link's session behind.
  const address = (search) => location.origin + location.pathname + (search ? '?' + search : '');
  $('scene').addEventListener('change', (e) => {
    const p = new URLSearchParams(location.search);
    p.set('scene', e.target.value);
    location.href = address(p.toString());
  });
  try { $('square').checked = localStorage.getItem('torulux.square') === '1'; } catch (e) { /* no storage */ }
  $('square').addEventListener('change', (e) => {
    try { localStorage.setItem('torulux.square', e.target.checked ? '1' : '0'); } catch (err) { /* no storage */ }
    e.target.blur();
    layout();
  });
  $('full').addEventListener('click', (e) => {
    e.currentTarget.blur();
    // The whole page, so that its keys and controls stay at hand.
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  });
  $('again').addEventListener('click', () => {
    if (location.hash) location.href = address(location.search.slice(1));
    else location.reload();
  });
  $('link').addEventListener('click', (e) => { e.currentTarget.blur(); copyLink(); });
  $('pause').addEventListener('click', (e) => { e.currentTarget.blur(); togglePause(); });
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  // The scene's name on the picker and in the title, and the buttons of its keys.
  function showScene(name) {
    scene = api.scene = name;
    $('scene').value = scene;
    document.querySelectorAll('#keys button').forEach((b) => {
      b.hidden = !b.dataset.scenes.split(' ').includes(scene);
    });
    document.title = 'torulux — ' + $('scene').selectedOptions[0].textContent;
    $('help').textContent = help(scene);
    layout();
  }
  // A link pasted over this page's address reloads it, so that its session replays.
  window.addEventListener('hashchange', () => location.reload());

  function say(line) {
    const out = $('console');
    out.textContent += line + '\n';
    layout();
  }

  // ---- Step mode: a test advances the program one tick at a time ------------------------------
  let budget = 0, gated = null, stepWaiters = [];
  function gate(wake) {
    if (budget > 0) { budget--; resume(wake)(); return; }
    gated = wake;
    settle();
  }
  function settle() {
    const w = stepWaiters;
    stepWaiters = [];
    w.forEach((f) => f({ frames: api.frames, ended: api.ended }));
  }
  const api = window.torulux = {
    scene, frames: 0, ended: false, status: null, hashes: [], output: [], keyBytes: 0, failure: null,
    wasm: null,               // the WebAssembly file the page runs
    build: 'torulux',         // its name less .wasm and -plain: model.js makes it the model build
    started: null,            // resolves once the program waits for its first tick
    // The retrace tick the program is at; a key sent while it waits is seen at the next one.
    tick() { return running ? Module._torulux_tick() : -1; },
    // Step mode: lets the program have n more ticks (retraces, or polls of an input wait) and
    // resolves once it waits again or has ended.
    step(n) {
      return new Promise((resolve) => {
        if (api.ended) { resolve({ frames: api.frames, ended: true }); return; }
        stepWaiters.push(resolve);
        budget += n;
        if (gated && budget > 0) {
          const w = gated;
          gated = null;
          budget--;
          resume(w)();
        }
      });
    },
    // Step mode: the SHA-256 of each frame dbuffer put on the screen, from index first on.
    frameHashes(first) { return Promise.all(api.hashes.slice(first || 0)); },
    // The frame on show as base64: 64000 indices, then the DAC.
    frame() { return base64(shown); },
    // Step mode: the last frame dbuffer put on the screen, as frame() has it.
    lastFrame() { return base64(recorded); },
    screenshotPng,
    link: null,               // the last link Copy link made
    saved: null,              // the name of the last file the page offered for download
    sessionLink: () => sessionLink(),
    session: () => Module.UTF8ToString(Module._torulux_session()),
  };
  showScene(scene);
  let started;
  api.started = new Promise((r) => { started = r; });

  // ---- The program ------------------------------------------------------------------------
  const args = [];
  for (const name of ['scene', 'mode', 'model', 'keys', 'frames', 'screenshot-scale']) {
    if (params.has(name)) args.push('--' + name, params.get(name));
  }
  if (stepMode) args.push('--step');
  if (benchmark) args.push('--benchmark');

  // A module of one function using a SIMD instruction: valid only where the browser has SIMD.
  const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8,
    0, 65, 0, 253, 15, 253, 98, 11]);
  class Refusal extends Error {}
  // A file of the site's, its bytes counted on the loading line; a failure is a Refusal saying so.
  async function fetchBytes(name, what) {
    let r;
    try {
      r = await fetch(name);
    } catch (e) {
      throw new Refusal(`The page could not load ${what} (${name}): the server did not answer; check the ` +
                        'connection and reload.');
    }
    if (!r.ok) throw new Refusal(`The page could not load ${what} (${name}): the server answered ${r.status}` +
                                 `${r.statusText ? ' ' + r.statusText : ''}.`);
    try {
      return new Uint8Array(await r.arrayBuffer());
    } catch (e) {
      throw new Refusal(`The page could not load ${what} (${name}): the connection broke off; reload to try again.`);
    }
  }
  // The SIMD build where the browser validates SIMD, else the plain one (fetched only then);
  // a SIMD build the browser then refuses to compile falls back to the plain one too.
  async function instantiate(imports) {
    const names = [api.build + '.wasm', api.build + '-plain.wasm'].slice(WebAssembly.validate(SIMD_PROBE) ? 0 : 1);
    for (let i = 0; ; i++) {
      const bytes = await fetchBytes(names[i], 'the demo');
      try {
        const r = await WebAssembly.instantiate(bytes, imports);
        api.wasm = names[i];
        return r;
      } catch (e) {
        if (e instanceof WebAssembly.CompileError && i + 1 < names.length) continue;
        throw new Refusal(`This browser could not start the demo's WebAssembly (${e.message || e}); a browser ` +
                          'from 2021 or later runs it.');
      }
    }
  }

  window.Module = {
    arguments: args,
    // The program's lines are for the tests and the browser's tools; a refusal is shown on the page.
    print: (line) => { api.output.push(line); console.log(line); },
    printErr: (line) => { api.output.push(line); console.warn(line); if (/^torulux: /.test(line)) say(line); },
    instantiateWasm: (imports, receive) => {
      instantiate(imports).then((r) => receive(r.instance, r.module), (e) => fail(e instanceof Refusal ? e.message :
        `The page could not start the demo (${e.message || e}).`));
      return {};
    },
    onAbort: () => fail('The demo stopped on an internal error; reload the page to start it again.'),
    preRun: [() => {
      // The program reads height.raw from its working directory, as it does natively; without
      // it the program is not started.
      Module.addRunDependency('height.raw');
      fetchBytes('height.raw', 'the height page').then((b) => {
        Module.FS.writeFile('height.raw', b);
        Module.removeRunDependency('height.raw');
      }, (e) => fail(e.message));
    }],
    onRuntimeInitialized: () => { running = true; keepOffline(); },
    onExit: (status) => {
      running = false;
      api.ended = true;
      api.status = status;
      held.clear();
      $('status').hidden = true;
      $('ended').hidden = false;
      $('again').focus();
      started();
      settle();
    },
    toruluxPresent: present,
    toruluxFrame: record,
    toruluxWait: (ms, wake) => {
      started();
      const go = () => {
        if (document.hidden) resumeWaiters.push(go);
        else setTimeout(resume(wake), ms);
      };
      go();
    },
    toruluxGate: (wake) => { started(); gate(wake); },
  };

  // ---- Offline: the service worker keeps the site, and the WebAssembly file this page runs -----
  let offlineKept;
  api.offline = new Promise((r) => { offlineKept = r; });   // resolves true once all is kept
  // The manifest, linked only when served (a page opened as a file may fetch none).
  function linkManifest() {
    const l = document.createElement('link');
    l.rel = 'manifest';
    l.href = 'manifest.webmanifest';
    document.head.appendChild(l);
  }
  function keepOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) { offlineKept(false); return; }
    navigator.serviceWorker.addEventListener('message', (e) => {
      if (e.data && 'kept' in e.data) offlineKept(e.data.kept === api.wasm);
    });
    navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready)
      .then((reg) => reg.active.postMessage({ keep: api.wasm }), () => offlineKept(false));
  }

  // Opened from a file, the browser fetches none of the page's parts: said at once.
  if (location.protocol === 'file:') {
    fail('This page was opened as a file, and browsers load its WebAssembly only from a web server: serve its ' +
         'folder (scripts/web.sh does) and open the address.');
  } else if (typeof WebAssembly !== 'object') {
    fail('This browser has no WebAssembly, which the demo needs; a browser from 2021 or later runs it.');
  } else {
    showStatus('Loading…');
    linkManifest();
    // The program takes its arguments as it starts: a link's session is read first.
    linkedSession().then((text) => {
      if (text !== null) {
        args.push('--session', text);
        // The page shows the session's scene; the program checks it (and refuses a bad one).
        const named = /^#: scene (\w+)\r?$/m.exec(text);
        if (named && !params.has('scene') && SCENES.includes(named[1])) showScene(named[1]);
      }
      hooks.start(params.has('file') ? 'model.js' : 'torulux.js');
    }, (e) => fail(e.message));
  }
})();
