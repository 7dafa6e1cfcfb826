#!/usr/bin/env python3
# strip.py — a script of the page's as the site serves it: the source less its whole-line
# comments, the comments that end a line after code and two spaces or more, and each line's
# indentation (what they say is for those who read web/), written whole or not at all.
# Usage: strip.py IN OUT
import os
import re
import sys

src, out = sys.argv[1], sys.argv[2]
TRAILING = re.compile(r'(\S)\s{2,}// .*$')
with open(src, encoding='utf-8') as f:
    lines = [TRAILING.sub(r'\1', line.strip()) + '\n' for line in f if line.strip() and not line.lstrip().startswith('//')]
tmp = out + '.tmp'
with open(tmp, 'w', encoding='utf-8') as f:
    f.writelines(lines)
os.replace(tmp, out)
