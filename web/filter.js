// filter.js — the native window's screen filters on the canvas: ?filter=scanlines|crt, ?gamma=G,
// ?brightness=B, ?contrast=C, taking the values the native options take and refusing others
// in their words. The page fetches it only when one of them is in the address. The tone goes
// on the 256 colours before the frame is drawn; scanlines and the CRT's shadow mask and bloom
// are drawn by the canvas over the frame at a whole multiple of its size, near the size shown.
'use strict';

(function () {
  const page = window.toruluxPage;
  const p = new URLSearchParams(location.search);
  const KINDS = ['none', 'scanlines', 'crt'];
  const kind = p.has('filter') ? p.get('filter') : 'none';
  const wholeIn = (text, lo, hi) => /^(-?0*[1-9][0-9]*|0+)$/.test(text) && +text >= lo && +text <= hi;
  const gammaOk = (text) => /^([0-9]+\.?[0-9]{0,2}|\.[0-9]{1,2})$/.test(text) && +text >= 0.25 && +text <= 4;
  const refusal = !KINDS.includes(kind) ? `--filter: expected none, scanlines or crt, got '${kind}'`
    : p.has('gamma') && !gammaOk(p.get('gamma'))
      ? `--gamma: expected a number from 0.25 to 4 with at most two decimal places, got '${p.get('gamma')}'`
      : ['brightness', 'contrast'].map((n) => p.has(n) && !wholeIn(p.get(n), -100, 100)
        ? `--${n}: expected a whole number from -100 to 100, got '${p.get(n)}'` : '').find((s) => s);
  if (refusal) {
    page.fail('torulux: ' + refusal);
    return;
  }
  const gamma = p.has('gamma') ? +p.get('gamma') : 1;
  const lift = (p.has('brightness') ? +p.get('brightness') : 0) / 100;
  const spread = 1 + (p.has('contrast') ? +p.get('contrast') : 0) / 100;

  // The tone table of filter.cpp, over each 8-bit component of the page's 0xAABBGGRR colours.
  if (gamma !== 1 || lift !== 0 || spread !== 1) {
    const table = new Uint8Array(256);
    for (let v = 0; v < 256; v++) {
      const x = (Math.pow(v / 255, 1 / gamma) - 0.5) * spread + 0.5 + lift;
      table[v] = Math.round(Math.min(Math.max(x, 0), 1) * 255);
    }
    page.tone = (palette) => {
      for (let i = 0; i < 256; i++) {
        const c = palette[i];
        palette[i] = (0xFF000000 | table[c >> 16 & 255] << 16 | table[c >> 8 & 255] << 8 | table[c & 255]) >>> 0;
      }
    };
  }
  if (kind === 'none') return;

  // The frame drawn into a canvas of its own, then scaled by n (whole) onto the page's, with
  // the dark last row of each frame row (a half; three quarters under the CRT) and, under the
  // CRT, a quarter of the frame smoothed over it (the bloom) and red, green and blue columns
  // with the two other components at five eighths (the mask), each a pattern multiplied in.
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const frame = Object.assign(document.createElement('canvas'), { width: 320, height: 200 });
  const fctx = frame.getContext('2d');
  const pattern = (w, h, paint) => {
    const c = Object.assign(document.createElement('canvas'), { width: w, height: h });
    paint(c.getContext('2d'));
    return ctx.createPattern(c, 'repeat');
  };
  const crt = kind === 'crt';
  const mask = pattern(3, 1, (m) => ['#ff9f9f', '#9fff9f', '#9f9fff'].forEach((c, x) => {
    m.fillStyle = c;
    m.fillRect(x, 0, 1, 1);
  }));
  let n = 0, rows = null;
  page.draw = (image) => {
    fctx.putImageData(image, 0, 0);
    const want = Math.max(2, Math.min(8, Math.round(canvas.getBoundingClientRect().height * devicePixelRatio / 200)));
    if (want !== n) {
      n = want;
      canvas.width = 320 * n;
      canvas.height = 200 * n;
      rows = pattern(1, n, (r) => {
        r.fillStyle = '#fff';
        r.fillRect(0, 0, 1, n - 1);
        r.fillStyle = crt ? '#c0c0c0' : '#808080';
        r.fillRect(0, n - 1, 1, 1);
      });
    }
    const w = canvas.width, h = canvas.height;
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'copy';
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(frame, 0, 0, w, h);
    if (crt) {
      ctx.globalCompositeOperation = 'lighter';
      ctx.globalAlpha = 0.25;
      ctx.imageSmoothingEnabled = true;
      ctx.drawImage(frame, 0, 0, w, h);
      ctx.globalAlpha = 1;
      ctx.globalCompositeOperation = 'multiply';
      ctx.fillStyle = mask;
      ctx.fillRect(0, 0, w, h);
    }
    ctx.globalCompositeOperation = 'multiply';
    ctx.fillStyle = rows;
    ctx.fillRect(0, 0, w, h);
  };
})();
