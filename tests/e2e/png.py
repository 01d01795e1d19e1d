"""Reads the PNG images the tests look at (8-bit RGB or RGBA, not
interlaced) without any library beyond Python's own, and shrinks them."""

import struct
import zlib


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_png(path):
    """(width, height, pixels): pixels as (r, g, b, a) tuples, rows from the top."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG image")
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}")
    bpp = 4 if colour == 6 else 3
    stride = width * bpp
    raw = zlib.decompress(idat)
    pixels, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            line[x] = (line[x] + (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]) & 255
        for x in range(0, stride, bpp):
            pixels.append(tuple(line[x:x + bpp]) + ((255,) if bpp == 3 else ()))
        prev = line
    return width, height, pixels


def shrink(width, height, pixels, size):
    """The image at size x size by averaging whole blocks (colours weighted by
    their opacity); the sides must be multiples of `size`."""
    kx, ky = width // size, height // size
    out = []
    for by in range(size):
        for bx in range(size):
            r = g = b = a = 0
            for y in range(by * ky, by * ky + ky):
                row = y * width
                for x in range(bx * kx, bx * kx + kx):
                    pr, pg, pb, pa = pixels[row + x]
                    r, g, b, a = r + pr * pa, g + pg * pa, b + pb * pa, a + pa
            out.append((round(r / a), round(g / a), round(b / a), round(a / (kx * ky))) if a
                       else (0, 0, 0, 0))
    return out


def difference(first, second):
    """Mean difference per channel (0 to 255) of two pixel lists of one size,
    colours weighted by opacity so that invisible colours do not count."""
    total = 0.0
    for p, q in zip(first, second):
        for c in range(3):
            total += abs(p[c] * p[3] - q[c] * q[3]) / 255
        total += abs(p[3] - q[3])
    return total / (4 * len(first))
