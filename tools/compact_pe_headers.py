#!/usr/bin/env python3
"""Fits the extractor's headers into one 512-byte file block, after linking.

GNU ld puts a 64-byte MS-DOS program between the MS-DOS header and the PE
header (e_lfanew 0x80). Behind the PE header (248 bytes) the stub's four
section headers and the one sfxmake adds for the payload then end at 0x240,
so ld reserves two blocks (SizeOfHeaders 0x400). Without the program in
between, the PE header starts at 0x40 and the five section headers end at
exactly 0x200: this moves the PE header, the optional header and the
section table to 0x40, drops the second block (every section's file data
moves 512 bytes down; nothing else in the image holds a file offset), sets
SizeOfHeaders to 0x200 and computes the checksum again.

The MS-DOS program stays, smaller: the header declares 32 bytes of header
(e_cparhdr 2, which covers the 28 bytes MS-DOS reads), so the load module
starts at 0x20, and its first 28 bytes, up to e_lfanew, are the code that
prints the message and ends with exit code 1. The message itself is the
first thing of the code section (DOS_MESSAGE, placed there by
korvelsfx.ld), which lies directly behind the headers, inside the load
module. MS-DOS therefore still says "This program cannot be run in DOS
mode."

usage: compact_pe_headers.py STUB.exe
"""
import struct
import sys

BLOCK = 0x200
NEW_PE = 0x40
PE_HEADERS = 4 + 20 + 224  # signature, file header, PE32 optional header
SECTION_HEADER = 40
LOAD_START = 0x20  # e_cparhdr 2
DOS_MESSAGE = b"This program cannot be run in DOS mode.\r\n$"


def pe_checksum(data, checksum_at):
    total = 0
    for i in range(0, len(data) - len(data) % 2, 2):
        if checksum_at <= i < checksum_at + 4:
            continue
        total += data[i] | data[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    if len(data) % 2:
        total += data[-1]
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def dos_program(message_offset):
    """The 28 bytes of code at load offset 0 (file offset 0x20)."""
    code = bytes([0x0E, 0x1F])                             # push cs / pop ds
    code += b"\xBA" + struct.pack("<H", message_offset)   # mov dx, message
    code += b"\xB4\x09\xCD\x21"                            # mov ah, 9 / int 21h
    code += b"\xB8\x01\x4C\xCD\x21"                        # mov ax, 4C01h / int 21h
    return code.ljust(0x3C - LOAD_START, b"\0")


def compact(data):
    data = bytearray(data)
    if data[:2] != b"MZ":
        raise ValueError("not an MZ executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if pe == NEW_PE:
        raise ValueError("the headers are compact already")
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    count = struct.unpack_from("<H", data, pe + 6)[0]
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    if opt_size != 224:
        raise ValueError(f"optional header of {opt_size} bytes, not 224")
    opt = pe + 24
    file_alignment = struct.unpack_from("<I", data, opt + 36)[0]
    size_of_headers = struct.unpack_from("<I", data, opt + 60)[0]
    if file_alignment != BLOCK or size_of_headers != 2 * BLOCK:
        raise ValueError(f"file alignment {file_alignment}, headers {size_of_headers}: not what ld writes here")
    table_end = NEW_PE + PE_HEADERS + SECTION_HEADER * count
    if table_end + SECTION_HEADER > BLOCK:
        raise ValueError(f"{count} section headers and the payload's do not fit into {BLOCK} bytes")
    if any(data[pe + PE_HEADERS + SECTION_HEADER * count:2 * BLOCK]):
        raise ValueError("the headers hold more than the section table")

    headers = bytes(data[pe:pe + PE_HEADERS + SECTION_HEADER * count])
    out = bytearray(data[:NEW_PE]) + headers
    out += bytes(BLOCK - len(out))
    out += data[2 * BLOCK:]
    struct.pack_into("<I", out, 0x3C, NEW_PE)
    opt = NEW_PE + 24
    struct.pack_into("<I", out, opt + 60, BLOCK)
    for i in range(count):
        s = opt + 224 + SECTION_HEADER * i
        raw = struct.unpack_from("<I", out, s + 20)[0]
        if raw:
            if raw < 2 * BLOCK:
                raise ValueError("a section's data lies inside the headers")
            struct.pack_into("<I", out, s + 20, raw - BLOCK)

    # The MS-DOS header and program: the message is the first bytes behind
    # the headers, those of the code section.
    if out[BLOCK:BLOCK + len(DOS_MESSAGE)] != DOS_MESSAGE:
        raise ValueError("the code section does not start with the MS-DOS message")
    module_end = BLOCK + len(DOS_MESSAGE)
    struct.pack_into("<HH", out, 2, module_end % 512, (module_end + 511) // 512)  # e_cblp, e_cp
    struct.pack_into("<HHHHHHHHHHH", out, 6,
                     0,            # e_crlc: no relocations
                     2,            # e_cparhdr: 32 bytes of header
                     0x10,         # e_minalloc: 256 bytes for the stack behind the module
                     0xFFFF,       # e_maxalloc
                     0,            # e_ss
                     (module_end - LOAD_START + 0x100) & ~1,  # e_sp
                     0,            # e_csum
                     0,            # e_ip
                     0,            # e_cs
                     0x40,         # e_lfarlc (0x40: a new-format executable)
                     0)            # e_ovno
    out[0x1C:LOAD_START] = bytes(LOAD_START - 0x1C)
    out[LOAD_START:0x3C] = dos_program(BLOCK - LOAD_START)
    checksum_at = opt + 64
    struct.pack_into("<I", out, checksum_at, 0)
    struct.pack_into("<I", out, checksum_at, pe_checksum(out, checksum_at))
    return bytes(out)


def main():
    path = sys.argv[1]
    try:
        out = compact(open(path, "rb").read())
    except ValueError as e:
        print(f"compact_pe_headers: {path}: {e}", file=sys.stderr)
        sys.exit(1)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
