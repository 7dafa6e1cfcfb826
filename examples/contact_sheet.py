#!/usr/bin/python3
"""contact_sheet.py — every built-in model in every fill mode, drawn by torulux.render, in one
PNG: a row per model, a column per mode, each frame in the picture's 4:3 shape at half size.
Usage: contact_sheet.py HEIGHT_PAGE OUT.png"""
import struct
import sys
import zlib

import numpy as np
import torulux


def write_png(path, rgb):
    """An 8-bit RGB PNG of an H x W x 3 array, with nothing but the standard library."""
    h, w, _ = rgb.shape
    raw = b"".join(b"\0" + rgb[y].tobytes() for y in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: contact_sheet.py HEIGHT_PAGE OUT.png")
    page, out = sys.argv[1], sys.argv[2]
    rows = []
    for model in torulux.models:
        cells = []
        for mode in range(len(torulux.fill_modes)):
            frame, palette = torulux.render(model=model, mode=mode, page=page)
            cells.append(torulux.to_rgb(frame, palette, "4:3", 1)[::2, ::2])  # 800 x 600
        rows.append(np.concatenate(cells, axis=1))
    sheet = np.concatenate(rows, axis=0)
    write_png(out, sheet)
    print("%s: %d models x %d modes, %d x %d" % (out, len(torulux.models), len(torulux.fill_modes),
                                                 sheet.shape[1], sheet.shape[0]))


if __name__ == "__main__":
    main()
