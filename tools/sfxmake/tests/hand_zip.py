"""ZIP archives written record by record, for what zipfile cannot write: a
name in code page 437 without the UTF-8 flag and with any maker, an Info-ZIP
Unicode Path field, the same name twice, a folder known only by its
attributes, a NUL byte in a name, data of a method no reference tool here
writes into a ZIP archive. Entries are stored (method 0) unless told
otherwise."""
import struct
import zlib

HOST_FAT, HOST_UNIX, HOST_HPFS, HOST_MAC, HOST_NTFS, HOST_VFAT = 0, 3, 6, 7, 11, 14


def entry(name, data=b"", host=HOST_FAT, flags=0, attr=0, extra=b"", local_extra=None, method=0, packed=None):
    """One entry: name as bytes (or text, written as UTF-8), its data, the
    maker's system, the flags, the external attributes and the extra fields
    (the local one the same as the central one unless given); with a method,
    `packed` is the data as stored (CRC-32 and size come from `data`)."""
    return dict(name=name if isinstance(name, bytes) else name.encode(), data=data, host=host, flags=flags,
                attr=attr, extra=extra, local_extra=extra if local_extra is None else local_extra, method=method,
                packed=data if packed is None else packed)


def unicode_path(text, stored, version=1, crc=None):
    """An Info-ZIP Unicode Path block (0x7075) for a stored name."""
    body = bytes([version]) + struct.pack("<I", zlib.crc32(stored) if crc is None else crc) + text.encode()
    return struct.pack("<HH", 0x7075, len(body)) + body


def write_zip(path, entries):
    out, central = b"", b""
    for e in entries:
        crc, size, stored = zlib.crc32(e["data"]), len(e["data"]), len(e["packed"])
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flags"], e["method"], 0, 0x21, crc, stored, size,
                           len(e["name"]), len(e["local_extra"])) + e["name"] + e["local_extra"] + e["packed"]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e["host"] << 8 | 20, 20, e["flags"], e["method"], 0,
                               0x21, crc, stored, size, len(e["name"]), len(e["extra"]), 0, 0, 0, e["attr"],
                               offset) + e["name"] + e["extra"]
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    with open(path, "wb") as f:
        f.write(out)


def records(data):
    """(local name, local flags, local extra, central name, central flags,
    central extra) of every entry of a finished file or archive, its local
    headers found through the central directory."""
    end = data.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", data, end + 10)
    at, = struct.unpack_from("<I", data, end + 16)
    found = []
    for _ in range(count):
        cflags, = struct.unpack_from("<H", data, at + 8)
        nlen, elen, clen = struct.unpack_from("<HHH", data, at + 28)
        local, = struct.unpack_from("<I", data, at + 42)
        cname = data[at + 46:at + 46 + nlen]
        cextra = data[at + 46 + nlen:at + 46 + nlen + elen]
        lflags, = struct.unpack_from("<H", data, local + 6)
        lnlen, lelen = struct.unpack_from("<HH", data, local + 26)
        lname = data[local + 30:local + 30 + lnlen]
        lextra = data[local + 30 + lnlen:local + 30 + lnlen + lelen]
        found.append((lname, lflags, lextra, cname, cflags, cextra))
        at += 46 + nlen + elen + clen
    return found
