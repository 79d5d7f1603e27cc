#!/usr/bin/env python3
"""Writes a seed corpus for driver_fuzz: the write lines of the golden driver
scripts and the ANSI art corpus, each cut into write-request records
(op 0, length, bytes), with a few keystrokes and requests mixed in.

    fuzz/make_seeds.py OUTDIR [SHARED_DIR]
"""
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
out = sys.argv[1]
shared = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "..", "shared")
os.makedirs(out, exist_ok=True)


def records(data, size=200):
    seed = bytearray()
    for i in range(0, len(data), size):
        part = data[i:i + size]
        seed += bytes([0, len(part)]) + part
    return bytes(seed)


def script_bytes(line):
    """The bytes of a script write line (ESC, 0xNN and quoted strings)."""
    data = bytearray()
    for m in re.finditer(r'"((?:[^"\\]|\\.)*)"|(\S+)', line):
        if m.group(1) is not None:
            s = m.group(1)
            s = re.sub(r'\\x([0-9a-fA-F]{2})', lambda x: chr(int(x.group(1), 16)), s)
            data += s.replace('\\"', '"').replace('\\\\', '\\').encode('latin-1')
        elif m.group(2) == 'ESC':
            data.append(0x1B)
        elif re.fullmatch(r'0[xX][0-9a-fA-F]{2}', m.group(2)):
            data.append(int(m.group(2), 16))
        elif m.group(2).startswith('#'):
            break
    return bytes(data)


n = 0
scripts = os.path.join(here, "..", "tests", "scripts")
for root, _, files in os.walk(scripts):
    for f in sorted(files):
        if not f.endswith(".script"):
            continue
        data = bytearray()
        for line in open(os.path.join(root, f), encoding="latin-1"):
            parts = line.split(None, 1)
            if len(parts) == 2 and parts[0] in ("write", "int29"):
                data += script_bytes(parts[1])
        # A typed key, a read and a peek after the output.
        seed = records(bytes(data)) + bytes([3, 0x61, 0x1E, 5, 2, 6, 7, 11])
        open(os.path.join(out, "script-" + f), "wb").write(seed)
        n += 1
art = os.path.join(shared, "corpus", "ansi")
for f in sorted(os.listdir(art)) if os.path.isdir(art) else []:
    if f.lower().endswith(".ans"):
        data = open(os.path.join(art, f), "rb").read()[:3000]
        open(os.path.join(out, "ansi-" + f), "wb").write(records(data))
        n += 1
# Runs of glyphs of every length from 1 to 40 (the blocks a run's cells are
# stored in), each after a colour change, up to and over the last column, in
# write requests of odd sizes so that runs and sequences are split between them.
runs = bytearray()
for k in range(1, 41):
    runs += b"\x1b[%d;%dm" % (30 + k % 8, 40 + (k * 3) % 8) + bytes(0xB0 + (i % 48) for i in range(k))
runs += b"\x1b[0;1;5;33;44m" + b"\xdb" * 85 + b"\r\n\x1b[79C\xb1\xb2\xb0"
for size in (7, 33, 200):
    open(os.path.join(out, f"glyph-runs-{size}"), "wb").write(records(bytes(runs), size))
    n += 1
print(f"{n} seeds in {out}")
