#!/usr/bin/env python3
"""Writes Brimlo's icon: 16x16 and 32x32 images, 32 bits per pixel, drawn
here (a blue rounded screen with a white touch point), as one .ico file.

Usage: make_icon.py OUT.ico
"""
import struct
import sys


def pixel(x, y, size):
    """BGRA of one pixel: a rounded blue square, a white dot off centre."""
    edge = size / 8
    inside = edge <= x < size - edge and edge <= y < size - edge
    corner = size / 6
    cx = min(max(x + 0.5, edge + corner), size - edge - corner)
    cy = min(max(y + 0.5, edge + corner), size - edge - corner)
    if not inside or (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > corner ** 2:
        return (0, 0, 0, 0)
    dx, dy = x + 0.5 - size * 0.6, y + 0.5 - size * 0.4
    if dx * dx + dy * dy <= (size / 7) ** 2:
        return (255, 255, 255, 255)
    return (200, 110, 30, 255)


def image(size):
    """One icon image: BITMAPINFOHEADER, bottom-up pixels, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes(c for x in range(size) for c in pixel(x, y, size)) for y in reversed(range(size)))
    mask_row = ((size + 31) // 32) * 4
    return header + rows + bytes(mask_row * size)


def main():
    sizes = [16, 32]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
