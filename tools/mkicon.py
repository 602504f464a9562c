#!/usr/bin/env python3
"""Draws the extractor's icon: a parcel with a zip band, as one icon group
with two 16-colour images (32 x 32 and 16 x 16), and writes the .ico and the
resource script that links it into the stub.

usage: mkicon.py OUT.ico OUT.rc
"""
import struct
import sys

# The standard 16-colour palette, as (R, G, B).
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, DARK_YELLOW, GREY, BLUE, YELLOW, WHITE = 0, 3, 8, 12, 11, 15


def draw(size):
    """Rows top to bottom of colour indices, None = transparent."""
    m = max(1, size // 16)
    img = [[None] * size for _ in range(size)]
    top, bottom, left, right = 3 * m, size - 2 * m, 2 * m, size - 2 * m
    for y in range(top, bottom):
        for x in range(left, right):
            edge = y in (top, bottom - 1) or x in (left, right - 1)
            img[y][x] = BLACK if edge else (YELLOW if y < (top + bottom) // 2 else DARK_YELLOW)
    # The zip: a vertical band down the middle with alternating teeth.
    mid = size // 2
    for y in range(top + 1, bottom - 1):
        for x in range(mid - m, mid + m):
            img[y][x] = BLUE
        tooth = ((y - top) // m) % 2
        img[y][mid - m - 1 if tooth else mid + m] = GREY
    # The pull tab.
    for y in range(top - 2 * m, top + 2 * m):
        for x in range(mid - m, mid + m):
            if 0 <= y < size:
                img[y][x] = WHITE if y < top else BLUE
    return img


def dib(size):
    img = draw(size)
    # Palette entries are (R, G, B); a DIB stores B, G, R, 0.
    pal = b"".join(struct.pack("<BBBB", p[2], p[1], p[0], 0) for p in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor, mask = b"", b""
    for row in reversed(img):
        nibbles = [c if c is not None else 0 for c in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor += line.ljust(xor_stride, b"\0")
        bits = 0
        out = bytearray()
        for i, c in enumerate(row):
            bits = (bits << 1) | (1 if c is None else 0)
            if i % 8 == 7:
                out.append(bits)
                bits = 0
        mask += bytes(out).ljust(and_stride, b"\0")
    return header + pal + xor + mask


def main():
    ico_path, rc_path = sys.argv[1:3]
    images = [(32, dib(32)), (16, dib(16))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    open(ico_path, "wb").write(out)
    with open(rc_path, "w") as f:
        f.write('1 ICON "%s"\n' % ico_path.replace("\\", "/"))


if __name__ == "__main__":
    main()
