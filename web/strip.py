#!/usr/bin/env python3
# strip.py — the page's script as the site serves it: the source less its whole-line comments
# and each line's indentation (what it says is for those who read web/page.js), written whole
# or not at all. Usage: strip.py IN OUT
import os
import sys

src, out = sys.argv[1], sys.argv[2]
with open(src, encoding='utf-8') as f:
    lines = [line.lstrip() for line in f if not line.lstrip().startswith('//')]
tmp = out + '.tmp'
with open(tmp, 'w', encoding='utf-8') as f:
    f.writelines(lines)
os.replace(tmp, out)
