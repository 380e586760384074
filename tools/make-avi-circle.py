#!/usr/bin/env python3
"""Writes resources/avi/AVI_CIRCLE.avi: the waiting animation, a ring of
twelve dots of which a bright one turns, as a 32x32 AVI of 12 RLE8 frames
with a 16-colour palette (entry 0, the window white of the first pixel,
is the background).

    tools/make-avi-circle.py [output file]
"""
import math
import struct
import sys

W = H = 32
FRAMES = 12
RATE_US = 80000  # 80 ms a frame

# Entry 0 background, 1..12 greys from light to the dark head of the turn.
palette = [(255, 255, 255)]
for i in range(12):
    v = 220 - i * 18
    palette.append((v, v, min(255, v + 30)))
while len(palette) < 16:
    palette.append((0, 0, 0))


def frame_pixels(n):
    px = [[0] * W for _ in range(H)]
    for dot in range(12):
        angle = 2 * math.pi * dot / 12
        cx = W / 2 + 11 * math.cos(angle)
        cy = H / 2 + 11 * math.sin(angle)
        shade = 1 + (dot - n) % 12  # the head of the turn is the darkest
        for y in range(H):
            for x in range(W):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= 5.0:
                    px[y][x] = shade
    return px


def rle8(px):
    out = bytearray()
    for row in reversed(px):  # bottom-up
        x = 0
        while x < W:
            v = row[x]
            run = 1
            while x + run < W and row[x + run] == v and run < 255:
                run += 1
            out += bytes([run, v])
            x += run
        out += b"\x00\x00"  # end of line
    out += b"\x00\x01"  # end of bitmap
    return bytes(out)


def chunk(cid, data):
    pad = b"\x00" if len(data) % 2 else b""
    return cid + struct.pack("<I", len(data)) + data + pad


def lst(kind, data):
    return chunk(b"LIST", kind + data)


frames = [rle8(frame_pixels(n)) for n in range(FRAMES)]
avih = struct.pack("<14I", RATE_US, 0, 0, 0x10, FRAMES, 0, 1, 0, W, H, 0, 0, 0, 0)
strh = b"vids" + b"RLE " + struct.pack("<IHHIIIIIIIIhhhh", 0, 0, 0, 0, RATE_US // 1000, 1000, 0,
                                          FRAMES, 0, 0xFFFFFFFF, 0, 0, 0, W, H)
bih = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 1, 0, 0, 0, len(palette), 0)
pal = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in palette)
hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", bih + pal)))
movi_body = b""
index = b""
for f in frames:
    offset = 4 + len(movi_body)  # from the "movi" type
    movi_body += chunk(b"00dc", f)
    index += b"00dc" + struct.pack("<III", 0x10, offset, len(f))
movi = lst(b"movi", movi_body)
body = b"AVI " + hdrl + movi + chunk(b"idx1", index)
data = b"RIFF" + struct.pack("<I", len(body)) + body

target = sys.argv[1] if len(sys.argv) > 1 else "resources/avi/AVI_CIRCLE.avi"
with open(target, "wb") as f:
    f.write(data)
