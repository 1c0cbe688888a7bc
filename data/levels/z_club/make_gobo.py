#!/usr/bin/env python3
"""Writes the club's gobo, z_club_gobo.png beside this script: the pattern the coloured spot lamps cast onto the stage.

Run by hand after a change (`python3 make_gobo.py`); the data build turns the committed PNG into the image asset
"z_club_gobo" of the club's package with zub-tex --image. 64 x 64 RGBA, white where light passes and black where
the gobo blocks it: a ring of six round openings about a round centre opening, each with a soft edge of two pixels.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 64


def coverage(x, y):
    """How much light passes at pixel centre (x, y): 0 blocked to 1 open."""
    u = (x + 0.5) / SIZE * 2.0 - 1.0
    v = (y + 0.5) / SIZE * 2.0 - 1.0
    openings = [(0.0, 0.0, 0.26)]
    for k in range(6):
        a = k * math.pi / 3.0
        openings.append((0.55 * math.cos(a), 0.55 * math.sin(a), 0.2))
    edge = 2.0 / SIZE
    best = 0.0
    for cx, cy, r in openings:
        d = math.hypot(u - cx, v - cy)
        best = max(best, min(1.0, max(0.0, (r - d) / edge + 0.5)))
    return best


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            level = int(round(coverage(x, y) * 255))
            row += bytes((level, level, level, 255))
        rows.append(bytes(row))
    with open(os.path.join(HERE, "z_club_gobo.png"), "wb") as out:
        out.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
