#!/usr/bin/env python3
"""Writes frame.pcx, the frame picture of frame.wld: a wooden picture frame
with a gold lip around a 240 x 140 opening at (40, 30), in the colours of the
built-in 256-colour palette. The encoder here is written independently of the
program's own, so that reading the file checks the program against it."""
import struct

W, H = 320, 200
L, T, R, B = 40, 30, 279, 169          # the opening (inclusive)

PC = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42), (42, 21, 0),
      (42, 42, 42), (21, 21, 21), (21, 21, 63), (21, 63, 21), (21, 63, 63), (63, 21, 21),
      (63, 21, 63), (63, 63, 21), (63, 63, 63)]
TOPS = [(63, 63, 63), (63, 0, 0), (63, 32, 0), (63, 63, 0), (40, 63, 0), (0, 63, 0), (0, 63, 32),
        (48, 32, 16), (0, 63, 63), (24, 44, 63), (0, 0, 63), (32, 0, 63), (63, 0, 63),
        (63, 24, 40), (63, 48, 36)]

WOOD, GOLD, CYAN = 0x80, 0x40, 0x90


def pixel(x, y):
    if L <= x <= R and T <= y <= B:
        return 0
    # Which bar the pixel belongs to: the side it lies beyond, mitred along the
    # lines from the opening's corners to the picture's corners.
    to_outer = min(x, y, W - 1 - x, H - 1 - y)
    dx = max(L - x, x - R, 0)
    dy = max(T - y, y - B, 0)
    horizontal = dy * L >= dx * T
    inner = (dy if horizontal else dx) - 1
    if to_outer < 2:
        return WOOD + 15                       # bright outer edge
    if inner < 3:
        return GOLD + 15 - 3 * inner           # gold lip around the opening
    along, across = (x, y) if horizontal else (y, x)
    grain = 5 + (across * 5 + along // 23 + (along * across) // 311) % 6
    if 12 <= to_outer <= 14 and (along // 4) % 2 == 0:
        return CYAN + 12                       # an inlaid dotted line
    return WOOD + grain


def encode(pixels):
    out = bytearray()
    i, n = 0, len(pixels)
    while i < n:
        v, run = pixels[i], 1
        while i + run < n and run < 63 and pixels[i + run] == v:
            run += 1
        if run == 1 and v < 0xC0:
            out.append(v)
        else:
            out += bytes((0xC0 | run, v))
        i += run
    return out


def main():
    header = bytearray(128)
    header[0:4] = bytes((10, 5, 1, 8))
    struct.pack_into('<4H2H', header, 4, 0, 0, W - 1, H - 1, 75, 75)
    header[64], header[65] = 0x13, 1
    struct.pack_into('<2H', header, 66, W, 0)
    pixels = [pixel(x, y) for y in range(H) for x in range(W)]
    palette = bytearray()
    for i in range(256):
        if i < 16:
            rgb = PC[i]
        else:
            top = TOPS[i // 16 - 1]
            rgb = tuple(c * (i % 16 + 1) // 16 for c in top)
        palette += bytes(4 * c for c in rgb)
    with open('frame.pcx', 'wb') as f:
        f.write(header + encode(pixels) + bytes((12,)) + palette)


if __name__ == '__main__':
    main()
