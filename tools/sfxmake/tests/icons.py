"""Icon files for the tests, drawn at test time: 32-bit bitmap images (a
BITMAPINFOHEADER, the colour rows bottom up, the AND mask) and PNG images
(written with zlib), gathered into an ICONDIR."""
import struct
import zlib


def pixel(size, x, y, seed):
    """A colour that differs with the position, the size and the seed (BGRA):
    gradients, so that the PNG images stay small."""
    return bytes(((x + seed * 40) & 0xFF, (y + size) & 0xFF, ((x + y) // 2 + seed) & 0xFF, 0xFF))


def bitmap_image(size, seed=0):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(b"".join(pixel(size, x, y, seed) for x in range(size)) for y in reversed(range(size)))
    mask = bytes(((size + 31) // 32) * 4 * size)
    return header + rows + mask


def png_image(size, seed=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    def row(y):  # RGBA, each byte stored as its difference to the pixel on the left (filter 1)
        line = b"".join(pixel(size, x, y, seed)[2::-1] + b"\xff" for x in range(size))
        return b"\1" + bytes((line[i] - (line[i - 4] if i >= 4 else 0)) & 0xFF for i in range(len(line)))
    raw = b"".join(row(y) for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An .ico of (size, data) images, in that order; 256 is written as 0."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def sample_icon():
    """The images a publisher's icon usually has: 16, 32 and 48 as bitmaps,
    256 as PNG."""
    return [(16, bitmap_image(16, 1)), (32, bitmap_image(32, 2)), (48, bitmap_image(48, 3)),
            (256, png_image(256, 4))]
