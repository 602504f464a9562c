#!/usr/bin/env python3
"""The configuration block sfxmake reads and fills: the one the extractor's
code links, found through its base relocations and its section table.

A finished file with a second copy of the block's signature in the bytes
the self check covers (a block put into zero padding, its CRC fixed up for
a reader that takes the first copy) is refused: info says where the copy
stands, verify and extract give the extractor's own refusal. A stub whose block cannot be placed that way
is refused by build, each with its reason.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import os
import struct
import sys
import unittest
import zipfile
from pathlib import Path

from common import PLAIN, SIG, STUB, ScratchCase, read, sfxmake, write

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
import second_block  # noqa: E402

HEADER_CORRUPT = PLAIN["HeaderCorruptText"]
SECOND_SIGNATURE = "header corrupt: the configuration block's signature stands a second time, at offset {at}"


def make_tree(root):
    files = {"readme.txt": b"the archive the extractor unpacks\r\n", "bin/tool.dat": bytes(range(256)) * 40}
    for name, data in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        write(os.path.join(root, name), data)
    return files


class SecondBlock(ScratchCase):
    """A second block in zero padding, in front of the real block (where a
    reader taking the first copy finds it) or behind it."""
    make_tree = make_tree
    asan = True

    def finished(self, *options):
        exe = self.p("setup.exe")
        sfxmake("build", "--stub", STUB, "-q", "-o", exe, *options, self.tree)
        # the file as built passes
        sfxmake("verify", exe)
        return exe

    def test_info_verify_extract_refuse(self):
        for options in ([], ["--crc-skip-pe-headers"]):
            for place in ("front", "behind"):
                with self.subTest(options=options, place=place):
                    exe = self.finished(*options)
                    data, at = second_block.plant(read(exe), place)
                    write(exe, data)
                    # info says where the copy stands; verify and extract
                    # refuse the file as the extractor does
                    r = sfxmake("info", exe, check=False)
                    self.assertEqual((r.returncode, r.stdout), (1, b""))
                    self.assertIn(f"sfxmake info: error: {exe}: " + SECOND_SIGNATURE.format(at=at), r.stderr.decode())
                    for command in (["verify", exe], ["extract", exe, self.p("out")]):
                        r = sfxmake(*command, check=False)
                        self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                                         (1, b"", f"sfxmake {command[0]}: {HEADER_CORRUPT}\n"))
                    self.assertFalse(os.path.exists(self.p("out")))

    def test_copy_behind_the_region_is_archive_data(self):
        # A self-extractor stored inside another: its block lies in the
        # archive, behind the bytes the self check covers.
        inner = self.finished()
        stored = self.p("inner.zip")
        with zipfile.ZipFile(stored, "w", zipfile.ZIP_STORED) as z:
            z.write(inner, "inner.exe")
        outer = self.p("outer.exe")
        sfxmake("build", "--stub", STUB, "-q", "-o", outer, stored)
        self.assertEqual(read(outer).count(SIG), 2)
        sfxmake("info", outer)
        sfxmake("verify", outer)
        sfxmake("extract", outer, self.p("out"))
        self.assertEqual(read(self.p("out", "inner.exe")), read(inner))


def pe_fields(data):
    pe = struct.unpack_from("<I", data, 60)[0]
    optional = pe + 24
    table = optional + struct.unpack_from("<H", data, pe + 20)[0]
    return pe, optional, table


def section_of(data, offset):
    """The section header's offset of the section whose raw data holds offset."""
    pe, _, table = pe_fields(data)
    for i in range(struct.unpack_from("<H", data, pe + 6)[0]):
        header = table + 40 * i
        vsize, _, size, ptr = struct.unpack_from("<IIII", data, header + 8)
        if ptr <= offset < ptr + size:
            return header, ptr
    raise AssertionError("offset in no section")


def relocation_directory(data):
    _, optional, _ = pe_fields(data)
    return optional + 96 + 8 * 5


def block_section_size(size_behind_block):
    """The block's section ends size_behind_block bytes behind the block's start."""
    def change(data):
        block = data.index(SIG)
        header, ptr = section_of(data, block)
        struct.pack_into("<I", data, header + 8, block - ptr + size_behind_block)
    return change


def reloc_first_block_size(value):
    def change(data):
        rva = struct.unpack_from("<I", data, relocation_directory(data))[0]
        pe, _, table = pe_fields(data)
        for i in range(struct.unpack_from("<H", data, pe + 6)[0]):
            vsize, va, size, ptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if va <= rva < va + vsize:
                struct.pack_into("<I", data, ptr + rva - va + 4, value)
                return
        raise AssertionError("no relocation table")
    return change


def reloc_directory(rva=None, size=None):
    def change(data):
        at = relocation_directory(data)
        if rva is not None:
            struct.pack_into("<I", data, at, rva)
        if size is not None:
            struct.pack_into("<I", data, at + 4, size)
    return change


def section_count(count):
    def change(data):
        pe, _, _ = pe_fields(data)
        struct.pack_into("<H", data, pe + 6, count)
    return change


def second_signature_in_code(data):
    text = second_block.sections(data)[0]
    data[text[2] + text[1]:text[2] + text[1] + 8] = SIG


NO_LINKED_BLOCK = "has no configuration block at an address its code links (none in its sections): not a Korvel self-extractor"


class StubBlock(ScratchCase):
    """build --stub: the block is found where the stub's code links it, or
    the stub is refused saying why."""
    make_tree = make_tree
    asan = True

    def test_stubs_refused(self):
        cases = [
            ("section table past the file's end", section_count(0xFFFF),
             "is not a usable 32-bit Windows program: section table truncated"),
            ("block behind its section's data", block_section_size(0), NO_LINKED_BLOCK),
            ("block cut by its section's end", block_section_size(30),
             "runs past the end of its section's data"),
            ("no relocation table", reloc_directory(size=0), NO_LINKED_BLOCK),
            ("relocation table outside the sections", reloc_directory(rva=0x7FFF0000),
             "bytes at RVA 2147418112) lies outside its sections"),
            ("relocation block running past the table", reloc_first_block_size(0x10000),
             "its base relocation table is damaged (a block of 65536 bytes at its byte 0"),
            ("relocation block shorter than its header", reloc_first_block_size(4),
             "its base relocation table is damaged (a block of 4 bytes at its byte 0"),
            ("second signature in the code's slack", second_signature_in_code,
             "holds the configuration block signature more than once"),
        ]
        for name, change, why in cases:
            with self.subTest(name):
                data = bytearray(read(STUB))
                change(data)
                stub = self.p("stub.exe")
                write(stub, data)
                exe = self.p("out.exe")
                r = sfxmake("build", "--stub", stub, "-o", exe, self.tree, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertIn(f"sfxmake build: error: stub {stub}", r.stderr.decode())
                self.assertIn(why, r.stderr.decode())
                self.assertFalse(os.path.exists(exe))

    def test_finished_file_whose_block_cannot_be_placed(self):
        # The block's section shrunk in a finished file: info says why,
        # verify and extract refuse it as the extractor does.
        exe = self.p("setup.exe")
        sfxmake("build", "--stub", STUB, "-q", "-o", exe, self.tree)
        for name, change, why in [("block behind its section's data", block_section_size(0), NO_LINKED_BLOCK),
                                  ("block cut by its section's end", block_section_size(30),
                                   "runs past the end of its section's data")]:
            with self.subTest(name):
                data = bytearray(read(exe))
                change(data)
                broken = self.p("broken.exe")
                write(broken, data)
                r = sfxmake("info", broken, check=False)
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                self.assertIn(f"sfxmake info: error: header corrupt: {broken}", r.stderr.decode())
                self.assertIn(why, r.stderr.decode())
                for command in (["verify", broken], ["extract", broken, self.p("out")]):
                    r = sfxmake(*command, check=False)
                    self.assertEqual((r.returncode, r.stderr.decode()), (1, f"sfxmake {command[0]}: {HEADER_CORRUPT}\n"))
                self.assertFalse(os.path.exists(self.p("out")))


if __name__ == "__main__":
    unittest.main()
