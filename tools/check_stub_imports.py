#!/usr/bin/env python3
"""Checks that the extractor stub can be loaded by every supported Windows.

Reads the stub's PE header and import table and compares them with the
list kept in tools/stub_imports.txt. Fails (exit 1, one line per fault) on
- an import from msvcrt.dll (the C runtime, which the first Windows 95
  releases and Windows NT 3.x do not carry);
- an import the list does not name (DLL and function);
- an import by ordinal (the numbers differ between Windows versions);
- a TLS directory (its callbacks would run before the entry point);
- no import table at all (a link that lost it);
- a subsystem or operating system version other than the list's.

usage: check_stub_imports.py STUB.exe [LIST]
"""
import os
import re
import struct
import sys

DEFAULT_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stub_imports.txt")
ENTRY = re.compile(r"^(\S+)\s+(\S+)\s+(\S.*?)\s+(\[\d+\](?:,\s*\[\d+\])*)$")
VERSION = re.compile(r"^version\s+(subsystem|os)\s+(\d+)\.(\d+)\s+\[\d+\]")


class BadImage(Exception):
    pass


def read_list(path):
    """(allowed {(DLL upper, function)}, versions {field: (major, minor)})."""
    allowed, versions = set(), {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        m = VERSION.match(line)
        if m:
            versions[m.group(1)] = (int(m.group(2)), int(m.group(3)))
            continue
        m = ENTRY.match(line)
        if not m:
            raise BadImage(f"{path}:{number}: not 'DLL function hosts [source]': {line}")
        allowed.add((m.group(1).upper(), m.group(2)))
    for field in ("subsystem", "os"):
        if field not in versions:
            raise BadImage(f"{path}: no 'version {field}' line")
    return allowed, versions


def parse_pe(data):
    """(versions {field: (major, minor)}, TLS directory size, [(DLL, name or ordinal)])."""
    def u16(at):
        if at + 2 > len(data):
            raise BadImage(f"truncated at offset 0x{at:x}")
        return struct.unpack_from("<H", data, at)[0]

    def u32(at):
        if at + 4 > len(data):
            raise BadImage(f"truncated at offset 0x{at:x}")
        return struct.unpack_from("<I", data, at)[0]

    if data[:2] != b"MZ":
        raise BadImage("not an MZ executable")
    pe = u32(60)
    if data[pe:pe + 4] != b"PE\0\0":
        raise BadImage("no PE header")
    count, opt_size = u16(pe + 6), u16(pe + 20)
    opt = pe + 24
    if u16(opt) != 0x10B:
        raise BadImage("not a PE32 image")
    versions = {"os": (u16(opt + 40), u16(opt + 42)), "subsystem": (u16(opt + 48), u16(opt + 50))}
    directories = u32(opt + 92)
    sections = [(u32(s + 12), max(u32(s + 8), u32(s + 16)), u32(s + 20))
                for s in (opt + opt_size + 40 * i for i in range(count))]

    def offset(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise BadImage(f"address 0x{rva:x} lies in no section")

    def directory(index):
        return (u32(opt + 96 + 8 * index), u32(opt + 100 + 8 * index)) if index < directories else (0, 0)

    def name_at(rva):
        at = offset(rva)
        end = data.find(b"\0", at)
        if end < 0:
            raise BadImage(f"name at 0x{rva:x} runs off the file")
        return data[at:end].decode("latin-1")

    imports = []
    table, _ = directory(1)
    if table:
        at = offset(table)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<5I", data, at)
            if not (lookup or name or thunks):
                break
            dll = name_at(name)
            t = offset(lookup or thunks)
            while u32(t):
                entry = u32(t)
                imports.append((dll, f"#{entry & 0xFFFF}" if entry & 0x80000000 else name_at(entry + 2)))
                t += 4
            at += 20
    return versions, directory(9)[1], imports


def check(data, allowed, versions):
    errors = []
    got, tls, imports = parse_pe(data)
    for field, label in (("subsystem", "subsystem version"), ("os", "operating system version")):
        if got[field] != versions[field]:
            have, want = got[field], versions[field]
            errors.append(f"{label} {have[0]}.{have[1]:02d}, not {want[0]}.{want[1]:02d}")
    if tls:
        errors.append("has a TLS directory (its callbacks would run before the entry point)")
    if not imports:
        errors.append("has no import table")
    for dll, function in imports:
        if dll.lower() == "msvcrt.dll":
            errors.append(f"imports {function} from msvcrt.dll, the C runtime")
        elif function.startswith("#"):
            errors.append(f"imports ordinal {function[1:]} of {dll}; ordinals differ between Windows versions")
        elif (dll.upper(), function) not in allowed:
            errors.append(f"imports {dll} {function}, which tools/stub_imports.txt does not list")
    return errors


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    path = sys.argv[1]
    try:
        allowed, versions = read_list(sys.argv[2] if len(sys.argv) == 3 else DEFAULT_LIST)
        errors = check(open(path, "rb").read(), allowed, versions)
    except (BadImage, OSError) as e:
        errors = [str(e)]
    for e in errors:
        print(f"check_stub_imports: {path}: {e}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
