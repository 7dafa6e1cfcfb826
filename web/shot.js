// shot.js — the scaled screenshot of a page given ?screenshot-scale=N (the program checks N as
// the native --screenshot-scale, 1 to 4): beside each screenshot the frame with every pixel a
// block of 5N x 6N, 1600N x 1200N with square pixels, named as the native option names it: the
// screenshot's name and the picture's size. It is the screenshot's PNG with another size, no
// pHYs and the blocks for its pixels.
'use strict';

(function () {
  const page = window.toruluxPage;
  const n = Number(new URLSearchParams(location.search).get('screenshot-scale'));
  if (!Number.isInteger(n) || n < 1 || n > 4) return;   // refused by the program
  const bw = 5 * n, bh = 6 * n, w = 320 * bw, h = 200 * bh;
  page.shot = async (frame, png, name) => {
    const raw = new Uint8Array(h * (w + 1));   // each row: filter type 0, the indices
    const row = new Uint8Array(w);
    for (let y = 0; y < 200; y++) {
      for (let x = 0; x < w; x++) row[x] = frame[y * 320 + (x / bw | 0)];
      for (let k = 0; k < bh; k++) raw.set(row, (y * bh + k) * (w + 1) + 1);
    }
    const view = new DataView(png.buffer, png.byteOffset);
    const parts = [png.subarray(0, 8)];
    for (let at = 8; at < png.length;) {
      const length = view.getUint32(at), type = String.fromCharCode(...png.subarray(at + 4, at + 8));
      if (type === 'IHDR') {
        const header = png.slice(at + 8, at + 8 + length);
        new DataView(header.buffer).setUint32(0, w);
        new DataView(header.buffer).setUint32(4, h);
        parts.push(page.chunk('IHDR', header));
      } else if (type === 'IDAT') {
        parts.push(page.chunk('IDAT', await page.zlib(raw)));
      } else if (type !== 'pHYs') {
        parts.push(png.subarray(at, at + 12 + length));
      }
      at += 12 + length;
    }
    page.download(new Blob(parts, { type: 'image/png' }), `${name}-${1600 * n}x${1200 * n}.png`);
  };
})();
