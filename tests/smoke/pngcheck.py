#!/usr/bin/env python3
"""Reads an 8-bit RGB/RGBA PNG with the standard library alone and checks what a run drew.

usage: pngcheck.py FILE --size W H [--colour X Y R G B [TOL]]... [--bluish X Y]... [--not-flat]
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, width, height, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            if depth != 8 or ctype not in (2, 6):
                raise ValueError("unsupported PNG layout")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def main(argv):
    path, args = argv[1], argv[2:]
    w, h, bpp, rows = read_png(path)
    pixel = lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])
    ok = True
    i = 0
    while i < len(args):
        if args[i] == "--size":
            ew, eh = int(args[i + 1]), int(args[i + 2])
            if (w, h) != (ew, eh):
                print(f"size {w}x{h}, expected {ew}x{eh}")
                ok = False
            i += 3
        elif args[i] == "--colour":
            x, y, r, g, b = map(int, args[i + 1:i + 6])
            i += 6
            tol = 3
            if i < len(args) and not args[i].startswith("--"):
                tol = int(args[i])
                i += 1
            got = pixel(x, y)
            if any(abs(p - q) > tol for p, q in zip(got, (r, g, b))):
                print(f"pixel ({x},{y}) is {got}, expected {(r, g, b)} within {tol}")
                ok = False
        elif args[i] == "--bluish":
            x, y = int(args[i + 1]), int(args[i + 2])
            r, g, b = pixel(x, y)
            if not (b > r + 20 and b > 100):
                print(f"pixel ({x},{y}) is {(r, g, b)}, expected sky blue")
                ok = False
            i += 3
        elif args[i] == "--not-flat":
            first = pixel(0, 0)
            if all(pixel(x, y) == first for y in range(0, h, 7) for x in range(0, w, 7)):
                print("the picture is one flat colour")
                ok = False
            i += 1
        else:
            raise SystemExit(f"unknown argument {args[i]}")
    print(f"{path}: {w}x{h} {'ok' if ok else 'FAILED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
