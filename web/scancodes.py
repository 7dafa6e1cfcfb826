#!/usr/bin/env python3
# scancodes.py — the page's table of scan code set 1 by KeyboardEvent.code, written from the
# program's own (platform/scancodes.inc) in place of the line "SET1_TABLE;" of page.js: the
# names of codes 0x01 on in order ('-' for a code no key of the page's has), then the grey keys
# as 0xE0nn. Written whole or not at all.
# Usage: scancodes.py PAGE_JS SCANCODES_INC OUT
import os
import re
import sys

page, table, out = sys.argv[1:4]
ROW = re.compile(r'^SET1_KEY\(0x([0-9A-F]+), \w+, "(\w*)"\)$')
plain, grey = {}, []
with open(table, encoding='utf-8') as f:
    for line in f:
        line = line.strip()
        if not line or line.startswith('//'):
            continue
        m = ROW.match(line)
        if not m:
            sys.exit(f'scancodes.py: {table}: not a row: {line}')
        code, name = int(m.group(1), 16), m.group(2)
        if not name:
            continue
        if code > 0xFF:
            grey.append(f'{name}: 0x{code:04X}')
        elif code in plain:
            sys.exit(f'scancodes.py: {table}: two keys of the page for 0x{code:02X}')
        else:
            plain[code] = name
names = ' '.join(plain.get(code, '-') for code in range(1, max(plain) + 1))
js = (f"('{names}').split(' ').forEach((name, i) => {{ if (name !== '-') SET1[name] = i + 1; }});\n"
      f"Object.assign(SET1, {{ {', '.join(grey)} }});\n")
with open(page, encoding='utf-8') as f:
    text = f.read()
marker = re.compile(r'^[ \t]*SET1_TABLE;\n', re.M)
if len(marker.findall(text)) != 1:
    sys.exit(f'scancodes.py: {page}: no single line "SET1_TABLE;" to write the table in')
tmp = out + '.tmp'
with open(tmp, 'w', encoding='utf-8') as f:
    f.write(marker.sub(lambda _: js, text))
os.replace(tmp, out)
