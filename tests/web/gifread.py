# gifread.py — an animated GIF decoded as a player shows it: each frame's whole picture (RGB
# bytes, width x height) and its delay in hundredths, for comparing two recordings by what they
# show rather than by their bytes. Images drawn over what is shown (disposal 0 or 1), as the
# program's recordings are; anything else is refused.


def _lzw(code_size, data, count):
    clear, end = 1 << code_size, (1 << code_size) + 1
    out = bytearray()
    bits = code_size + 1
    table = [bytes([i]) for i in range(clear)] + [b'', b'']
    prev = None
    acc = nacc = pos = 0
    while len(out) < count:
        while nacc < bits:
            if pos >= len(data):
                raise ValueError('image data cut short')
            acc |= data[pos] << nacc
            pos += 1
            nacc += 8
        code = acc & ((1 << bits) - 1)
        acc >>= bits
        nacc -= bits
        if code == clear:
            table = table[:clear + 2]
            bits = code_size + 1
            prev = None
            continue
        if code == end:
            break
        if prev is None:
            entry = table[code]
        elif code < len(table):
            entry = table[code]
            table.append(prev + entry[:1])
        elif code == len(table):
            entry = prev + prev[:1]
            table.append(entry)
        else:
            raise ValueError('bad LZW code %d' % code)
        out += entry
        prev = entry
        if len(table) == (1 << bits) and bits < 12:
            bits += 1
    if len(out) < count:
        raise ValueError('image data ends early')
    return bytes(out[:count])


def read(path):
    """(width, height, aspect byte, [(rgb bytes, delay in hundredths)])."""
    with open(path, 'rb') as f:
        b = f.read()
    if b[:6] not in (b'GIF87a', b'GIF89a'):
        raise ValueError('%s: not a GIF' % path)
    w, h = b[6] | b[7] << 8, b[8] | b[9] << 8
    flags, aspect = b[10], b[12]
    pos = 13
    palette = None
    if flags & 0x80:
        n = 3 << ((flags & 7) + 1)
        palette, pos = b[pos:pos + n], pos + n
    canvas = bytearray(w * h * 3)
    frames, delay, transparent = [], 0, None
    while True:
        kind = b[pos]
        pos += 1
        if kind == 0x3B:
            return w, h, aspect, frames
        if kind == 0x21:
            label = b[pos]
            pos += 1
            blocks = []
            while b[pos]:
                blocks.append(b[pos + 1:pos + 1 + b[pos]])
                pos += 1 + b[pos]
            pos += 1
            if label == 0xF9:
                g = blocks[0]
                if (g[0] >> 2) & 7 not in (0, 1):
                    raise ValueError('%s: disposal %d' % (path, (g[0] >> 2) & 7))
                delay = g[1] | g[2] << 8
                transparent = g[3] if g[0] & 1 else None
            continue
        if kind != 0x2C:
            raise ValueError('%s: unknown block 0x%02x' % (path, kind))
        x0, y0 = b[pos] | b[pos + 1] << 8, b[pos + 2] | b[pos + 3] << 8
        iw, ih = b[pos + 4] | b[pos + 5] << 8, b[pos + 6] | b[pos + 7] << 8
        iflags = b[pos + 8]
        pos += 9
        colours = palette
        if iflags & 0x80:
            n = 3 << ((iflags & 7) + 1)
            colours, pos = b[pos:pos + n], pos + n
        if iflags & 0x40:
            raise ValueError('%s: interlaced image' % path)
        code_size = b[pos]
        pos += 1
        data = bytearray()
        while b[pos]:
            data += b[pos + 1:pos + 1 + b[pos]]
            pos += 1 + b[pos]
        pos += 1
        pixels = _lzw(code_size, data, iw * ih)
        for y in range(ih):
            for x in range(iw):
                v = pixels[y * iw + x]
                if v != transparent:
                    at = ((y0 + y) * w + x0 + x) * 3
                    canvas[at:at + 3] = colours[v * 3:v * 3 + 3]
        frames.append((bytes(canvas), delay))
        delay, transparent = 0, None
