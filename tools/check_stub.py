#!/usr/bin/env python3
"""Checks the extractor stub after linking; fails the build otherwise.

- an i686 PE with the GUI subsystem;
- the configuration block's 8-byte signature occurs exactly once, and the
  52 bytes behind it (the fields the builder fills in) are zero;
- no complete ZIP record signature (local, central, end, descriptor, span
  marker) occurs anywhere, so that the first one in a finished file is the
  archive's own first record;
- the file is at most 54 KiB (55,296 bytes), the size the extractor keeps to
  (`./run bench` reports it as `stub_bytes`).

usage: check_stub.py STUB.exe
"""
import struct
import sys

import korvel_sources as sources

SIGNATURE = sources.sfx_signature()
CONFIG_SIZE = 60
MAX_SIZE = 54 * 1024
RECORDS = {
    "local file header": b"PK\x03\x04",
    "central directory": b"PK\x01\x02",
    "end of central directory": b"PK\x05\x06",
    "data descriptor": b"PK\x07\x08",
    "span marker": b"PK00",
}


def check(data):
    errors = []
    if len(data) > MAX_SIZE:
        errors.append(f"{len(data)} bytes long, more than the {MAX_SIZE} the extractor keeps to")
    if data[:2] != b"MZ" or len(data) < 64:
        return ["not an MZ executable"]
    pe = struct.unpack_from("<I", data, 60)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return ["no PE header"]
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    if machine != 0x14C:
        errors.append(f"machine 0x{machine:x}, not i386")
    subsystem = struct.unpack_from("<H", data, pe + 24 + 68)[0]
    if subsystem != 2:
        errors.append(f"subsystem {subsystem}, not GUI (2)")
    count = data.count(SIGNATURE)
    if count != 1:
        errors.append(f"configuration signature occurs {count} times, not once")
    else:
        at = data.find(SIGNATURE)
        if any(data[at + 8:at + CONFIG_SIZE]):
            errors.append("configuration block is not zero behind its signature")
    for name, sig in RECORDS.items():
        at = data.find(sig)
        if at >= 0:
            errors.append(f"{name} signature at offset 0x{at:x}")
    return errors


def main():
    path = sys.argv[1]
    errors = check(open(path, "rb").read())
    for e in errors:
        print(f"check_stub: {path}: {e}", file=sys.stderr)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
