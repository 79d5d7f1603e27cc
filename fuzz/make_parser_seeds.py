#!/usr/bin/env python3
"""Writes a seed corpus for one of the parser fuzz targets.

    fuzz/make_parser_seeds.py script_fuzz|sersetup_fuzz|keys_fuzz|sauce_fuzz|telnet_fuzz|cell_images_fuzz|transfer_fuzz|hosts_file_fuzz OUTDIR

script_fuzz:   the golden driver scripts, and a few lines that fail each way.
sersetup_fuzz: a selector byte (0 number, 1 speed, 2 whole program) and text.
keys_fuzz:     what terminals send for keys; 0xFF stands for a pause.
sauce_fuzz:    art files ending in SAUCE records, whole, with comments, cut short.
telnet_fuzz:   a byte for the room and the draining, then what telnet servers send.
hosts_file_fuzz: hosts files: entries with every key, typos, broken TOML.
transfer_fuzz: a byte for the protocol and the chunk size, then what senders send.
cell_images_fuzz: a byte for the kind (BinaryText, XBin, ArtWorx, iCEDraw) and width, then
               small files of each kind: plain, compressed, with a font and a palette.
"""
import os
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
target, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
seeds = []

if target == "script_fuzz":
    scripts = os.path.join(here, "..", "tests", "scripts")
    for root, _, files in os.walk(scripts):
        for f in sorted(files):
            if f.endswith(".script"):
                seeds.append(open(os.path.join(root, f), "rb").read())
    seeds += [b'write "ab\\x1B[6n"\nread 9\nread 1\n',           # starved after the report
              b'key 0x61 0x1E\npeek\nstatus\nread 2\n',          # starved on the second byte
              b'write "unterminated\n', b'write "\\q"\n', b'write 0x1\n', b'write\n',
              b'bios-cursor 80 24\nvideo-mode 3\npage 7\nbda-rows 254\ndump 7\n',
              b'request 255\nrequest 0x0D\nbreak\nread 1\n', b'"word"\n', b'nothing\n',
              b'!a case\nexpect row 0 "x\xe2\x95\x90\\x00" 7\nexpect cells 0 0 81 25 " " 0x07\n',  # fails, then malformed
              b'expect state inject ""\nexpect state cursor_slots 15 1 1\nexpect read "a"\n',   # fails, then starved
              b'expect attrs 0 0 80 25 0x1E\nexpect peek busy\nexpect request 13 0\n']
elif target == "sersetup_fuzz":
    numbers = [b"9600", b"$2580", b"-115200", b"  +12", b"2147483647", b"2147483648", b"-2147483647",
               b"$FFFFFFFF", b"$100000000", b"$7fffffff", b"1x", b"", b"-", b"$", b"+ 1", b"0"]
    speeds = [b"9600", b"115200", b"-300", b"12345678901", b"99999999999", b"1234x678", b"$FFFF0000",
              b"0", b"-"]
    tails = [b"9600 1", b"  19200\t2 extra", b"0 1", b"-1 3", b"$1C200 2", b"", b"110", b"50 $FF",
             b"115200 0", b"x" * 300 + b" 1"]
    seeds += [b"\x00" + n for n in numbers] + [b"\x01" + s for s in speeds] + [b"\x02" + t for t in tails]
elif target == "keys_fuzz":
    seeds += [b"\x1b[A\x1b[B\x1b[C\x1b[D", b"\x1bOP\x1bOQ\x1bOR\x1bOS", b"\x1b[1;5C\x1b[1;3D\x1b[1;2H",
              b"\x1b[15~\x1b[24;5~\x1b[3~", b"\x1b[27;5;9~\x1b[97;3u", b"\x1b[[A\x1b[[E",
              "é€😀".encode(), b"\x1bx\x1b\xff\x1b[\xff", b"\x01\x08\x09\x0d\x7f\x1b\x1b[A",
              b"\x1b[?1;2c\x1b[>0;1c", b"\x1b[1:2:3A", b"\x1b[" + b"9" * 40 + b"A",
              b"\x1b[1;2;3;4;5;6A", b"\xc3\x1b[A\xe2\x82", b"\x1bO\x1b[1;1000A"]
elif target == "sauce_fuzz":
    def record(comments=0, flags=1, version=b"00"):
        r = (b"SAUCE" + version + b"title".ljust(35) + b"author".ljust(20) + b"group".ljust(20) + b"19960715"
             + (4).to_bytes(4, "little") + bytes([1, 1]) + (80).to_bytes(2, "little") + (25).to_bytes(2, "little")
             + bytes(4) + bytes([comments, flags]) + b"IBM VGA\0".ljust(22, b"\0"))
        assert len(r) == 128
        return r
    art = b"\x1b[0;1;44mart\r\n\x1a"
    seeds += [art + record(), art + b"COMNT" + b"a comment".ljust(64) + record(1), art + record(255),
              art + record(2), art + record(version=b"01"), record(), record()[:60], art + record()[:127],
              art + b"COMNT" + bytes(64) + record(2), b"x" * 4 + record(flags=0xFF)]
elif target == "telnet_fuzz":
    IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
    def neg(cmd, opt):
        return bytes([IAC, cmd, opt])
    def sb(opt, body):
        return bytes([IAC, SB, opt]) + body + bytes([IAC, SE])
    opening = neg(DO, 0) + neg(WILL, 0) + neg(WILL, 1) + neg(WILL, 3) + neg(DO, 24) + neg(DO, 31) + neg(DO, 44)
    seeds += [b"\xff" + opening + b"login: \xff\xff\r\x00\r\n",
              b"\x00" + opening + sb(24, b"\x01") * 6,
              b"\x80" + neg(DO, 44) + sb(44, b"\x65\x00\x00\x09\x60") + sb(44, b"\x6b\x30") + neg(DONT, 44) + neg(DO, 44),
              b"\x01" + (neg(DONT, 44) + neg(DO, 44)) * 200,
              b"\x7f" + neg(DO, 200) * 300 + neg(WILL, 34) + neg(DO, 39),
              b"\x05" + sb(39, b"\x01\x00USER\x03") + sb(70, b"\x01NAME\x02x") + sb(93, b"a\x00b\x00"),
              b"\x02" + bytes([IAC, SB, 24]) + b"x" * 5000 + bytes([IAC, SE]),
              b"\x03" + bytes([IAC, 1, IAC, SB, IAC, SE, IAC, IAC, 13, 0, IAC]),
              b"\x90" + bytes(range(256)) * 4]
    # The compression marker, never agreed to, then what a compressing server
    # sends: zlib's stream of 64 KiB, a bomb of 8 MB of zeros, bytes that are
    # not zlib's; and the marker's bytes where they are data or a body.
    marker = sb(86, b"")
    seeds += [b"\x7f" + marker + zlib.compress(b"A" * 65536),
              b"\x00" + marker + zlib.compress(bytes(8 << 20), 9)[:8000],
              b"\x81" + marker + b"not zlib at all\r\n",
              b"\x10" + bytes([IAC, IAC, SB, 86]) + sb(24, bytes([IAC, SB, 86])) + marker * 3]
elif target == "transfer_fuzz":
    ZDLE = 0x18
    def crc16(data):
        crc = 0
        for b in data:
            crc ^= b << 8
            for _ in range(8):
                crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
        return crc
    def esc(data):
        out = bytearray()
        for b in data:
            if b & 0x7F in (0x10, 0x11, 0x13, 0x18):
                out += bytes([ZDLE, b ^ 0x40])
            else:
                out.append(b)
        return bytes(out)
    def hexh(t, p=b"\0\0\0\0"):
        raw = bytes([t]) + p
        c = crc16(raw)
        return b"**\x18B" + (raw + bytes([c >> 8, c & 0xFF])).hex().encode() + b"\r\x8a\x11"
    def binh(t, p=b"\0\0\0\0"):
        raw = bytes([t]) + p
        return b"*\x18C" + esc(raw + zlib.crc32(raw).to_bytes(4, "little"))
    def sub(data, end):
        return esc(data) + bytes([ZDLE, end]) + esc(zlib.crc32(data + bytes([end])).to_bytes(4, "little"))
    def pos(n):
        return n.to_bytes(4, "little")
    body = bytes(range(256)) * 8
    zfile = binh(4, b"\0\0\0\x01") + sub(b"a/../f\0" + str(len(body)).encode() + b" 0 100644\0", ord("k"))
    session = hexh(0) + zfile + binh(10) + sub(body[:1024], ord("i")) + sub(body[1024:], ord("h")) + \
        binh(11, pos(len(body))) + hexh(8) + b"OO"
    # Every control byte escaped, 7Fh and FFh as ZRUB0 and ZRUB1, flow
    # control put in by the line between the bytes.
    def esc_all(data):
        out = bytearray()
        for i, b in enumerate(data):
            if b in (0x7F, 0xFF):
                out += bytes([ZDLE, ord("l") if b == 0x7F else ord("m")])
            elif b & 0x60 == 0:
                out += bytes([ZDLE, b ^ 0x40])
            else:
                out.append(b)
            if i % 97 == 0:
                out.append(0x11 if i % 2 else 0x93)
        return bytes(out)
    def sub_all(data, end):
        return esc_all(data) + bytes([ZDLE, end]) + esc_all(zlib.crc32(data + bytes([end])).to_bytes(4, "little"))
    escaped = hexh(0) + zfile + binh(10) + sub_all(body[:1024], ord("i")) + sub_all(body[1024:], ord("h")) + \
        binh(11, pos(len(body))) + hexh(8) + b"OO"
    seeds += [b"\x00" + session, b"\x40" + session, b"\x00" + hexh(0) * 40, b"\x00" + escaped, b"\x3c" + escaped,
              b"\x04" + hexh(0) + binh(4, b"\0\0\0\x03") + sub(b"r\0" + b"1099511627776 0\0", ord("k")) +
              binh(10, pos(7)) + sub(body, ord("j")) + b"\x18" * 5,
              b"\x00" + hexh(2) + sub(b"attn\0", ord("k")) + hexh(18) + hexh(99)]
    def block(n, data, size=128):
        data = data.ljust(size, b"\x1a")
        c = crc16(data)
        return bytes([1 if size == 128 else 2, n & 0xFF, 255 - (n & 0xFF)]) + data + bytes([c >> 8, c & 0xFF])
    ybatch = block(0, b"y.bin\0" + b"300 0 100644") + block(1, body[:1024], 1024) + b"\x04\x04" + block(0, b"")
    seeds += [b"\x01" + ybatch, b"\x41" + ybatch, b"\x02" + block(1, body[:128]) + block(1, body[:128]) +
              block(3, body[:128]) + b"\x04\x04", b"\x02" + b"\x18\x18"]
elif target == "cell_images_fuzz":
    cells = bytes([0x41, 0x1E, 0xDB, 0x4F, 0xB1, 0x07, 0x20, 0x70]) * 20
    font8 = bytes((g ^ y) & 0xFF for g in range(256) for y in range(8))
    font16 = bytes((g ^ y) & 0xFF for g in range(256) for y in range(16))
    palette = bytes(range(48))
    def xbin(flags, body, height=2, font_height=8):
        return b"XBIN\x1a" + (40).to_bytes(2, "little") + height.to_bytes(2, "little") + bytes([font_height, flags]) + body
    runs = bytes([0xC0 | 39, 0xDB, 0x1E, 0x40 | 19, 0xB1]) + bytes(range(20)) + bytes([0x80 | 19, 0x4F]) + b"x" * 20
    seeds += [bytes([80 << 2 & 0xFC]) + cells, b"\x00" + cells[:-1], bytes([(40 << 2) & 0xFC]) + cells + b"\x1a",
              b"\x01" + xbin(0, cells), b"\x01" + xbin(0x03, palette + font8 + cells),
              b"\x01" + xbin(0x0F, palette + font8 + runs), b"\x01" + xbin(0x04, runs[:-5]),
              b"\x01" + xbin(0x12, font8 + font8 + cells, font_height=8), b"\x01" + xbin(0x02, font8[:100], font_height=33),
              b"\x02" + b"\x01" + bytes(192) + font16 + cells, b"\x02" + b"\x01" + bytes(192) + font16[:10],
              b"\x03" + b"\x041.4" + bytes(4) + (79).to_bytes(2, "little") + (1).to_bytes(2, "little") + cells
              + b"\x01\x00\x10\x00\xdb\x1e" + font16 + palette,
              b"\x03" + b"\x041.4" + bytes(8) + b"\x01\x00\xff\xff\x41\x07" * 3 + font16 + palette]
elif target == "hosts_file_fuzz":
    seeds += [b'[usb]\nline = "/dev/ttyUSB0"\nspeed = 921600\ndata = "7E1"\nreconnect = true\n',
              b'[bbs]\nline = "telnet:bbs.example.org"\nlog = "~/bbs-%Y-%m-%d.log"\nrecord = "b.cast"\n'
              b'scrollback = 5000\nmenu_key = "^A"\ndownload_dir = "~/in"\n',
              b'[shell]\nline = "ssh:me@[::1]:2222"\n[lab]\nline = "tcp:localhost:5000"\n',
              b'[a]\nline = "pty"\nsped = 1\n', b'[a]\nline = "tcp:x"\n', b'line = "pty"\n',
              b'[a]\nline = "pty\n', b'[a.b]\nline = "exec:true"\n', b'[a]\nline = """\npty"""\n',
              b'["\xc3\xa9"]\nline = \'exec:cat\'\nspeed = 0x10\n', b'[[a]]\nline = "pty"\n']
else:
    sys.exit(f"unknown target {target}")

for i, s in enumerate(seeds):
    open(os.path.join(out, f"seed-{i:03d}"), "wb").write(s)
print(f"{len(seeds)} seeds in {out}")
