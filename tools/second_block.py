"""A finished file with a second configuration block, for the suites that
check it is refused (sfxmake's and the end-to-end cases).

A reader that takes the first copy of the block's signature in a file, and
a self check that takes that copy's stubCrc field as zero, see a second
block put into zero padding in front of the real one; the extractor runs
with the block its code links. plant() writes such a copy (with another
totalSize, so that a reader taking it shows other contents) into the zero
slack behind a section's contents, in front of the real block or behind
it, and chooses four more bytes of that slack so that the CRC such a self
check computes still equals the stored stubCrc.
"""
import struct
import zlib

import korvel_sources as sources

SIGNATURE = sources.sfx_signature()
FIELDS = sources.config_fields()
CONFIG_SIZE = 60
PE_HEADERS = 248
SKIPS_PE_HEADERS = sources.sfx_flags()["SFX_CRC_SKIPS_PE_HEADERS"]


def sections(data):
    """(name, virtual size, raw offset, raw size) of each section."""
    pe = struct.unpack_from("<I", data, 60)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    out = []
    for i in range(count):
        raw = data[table + 40 * i: table + 40 * (i + 1)]
        vsize, _, raw_size, raw_ptr = struct.unpack_from("<IIII", raw, 8)
        out.append((raw[:8].rstrip(b"\0").decode(), vsize, raw_ptr, raw_size))
    return out


def force_crc(data, at, start, end, target):
    """Sets data[at:at + 4] so that the CRC-32 of data[start:end] is target.
    The CRC of a fixed-length message is affine in its bits: the effect of
    each of the 32 bits is measured, and the bits whose effects add up to
    the difference are set (Gaussian elimination over GF(2))."""
    data[at:at + 4] = bytes(4)
    base = zlib.crc32(data[start:end])
    basis = []   # (vector, the bits that make it), highest bit distinct
    for bit in range(32):
        data[at + bit // 8] ^= 1 << (bit % 8)
        vector, made_of = zlib.crc32(data[start:end]) ^ base, 1 << bit
        data[at + bit // 8] ^= 1 << (bit % 8)
        for v, m in basis:
            if vector ^ v < vector:
                vector, made_of = vector ^ v, made_of ^ m
        if vector:
            basis.append((vector, made_of))
            basis.sort(reverse=True)
    goal, bits = base ^ target, 0
    for v, m in basis:
        if goal ^ v < goal:
            goal, bits = goal ^ v, bits ^ m
    if goal:
        raise ValueError("these four bytes cannot give that CRC")
    data[at:at + 4] = struct.pack("<I", bits)


def first_field_zeroed_crc(data, start, end):
    """The CRC a self check computes that takes the stubCrc field of the
    first copy of the signature as zero."""
    first = data.find(SIGNATURE)
    region = bytearray(data[:end])
    region[first + 8:first + 12] = bytes(4)
    return zlib.crc32(region[start:end])


def plant(data, place):
    """The finished file `data` (one block) with a second block in the zero
    slack of a section lying `place` ("front" or "behind") of the real
    block, inside the bytes the self check covers; returns the new bytes and
    the copy's offset."""
    block = data.find(SIGNATURE)
    if block < 0 or data.find(SIGNATURE, block + 1) >= 0:
        raise ValueError("not a finished file with one configuration block")
    stub_crc, first, flags = (struct.unpack_from("<I", data, block + FIELDS[f])[0]
                              for f in ("kCfgStubCrc", "kCfgFirstRecordOffset", "kCfgSfxFlags"))
    start = struct.unpack_from("<I", data, 60)[0] + PE_HEADERS if flags & SKIPS_PE_HEADERS else 0
    slack = [(ptr + vsize, ptr + size) for _, vsize, ptr, size in sections(data)
             if size - vsize >= CONFIG_SIZE + 4 and ptr + size <= first]
    slack = [(a, b) for a, b in slack if (b <= block if place == "front" else a >= block + CONFIG_SIZE)]
    if not slack:
        raise ValueError(f"no zero slack {place} of the block")
    at = slack[0][0]
    if any(data[at:at + CONFIG_SIZE + 4]):
        raise ValueError("the slack is not zero")
    out = bytearray(data)
    copy = bytearray(data[block:block + CONFIG_SIZE])
    struct.pack_into("<I", copy, FIELDS["kCfgTotalSize"], struct.unpack_from("<I", copy, FIELDS["kCfgTotalSize"])[0] + 1000)
    out[at:at + CONFIG_SIZE] = copy
    # The four bytes behind the copy, chosen with the first copy's field zero.
    zeroed = bytearray(out)
    first_sig = min(at, block)
    zeroed[first_sig + 8:first_sig + 12] = bytes(4)
    force_crc(zeroed, at + CONFIG_SIZE, start, first, stub_crc)
    out[at + CONFIG_SIZE:at + CONFIG_SIZE + 4] = zeroed[at + CONFIG_SIZE:at + CONFIG_SIZE + 4]
    assert first_field_zeroed_crc(out, start, first) == stub_crc
    return bytes(out), at
