#!/usr/bin/env python3
"""sfxmake build --icon and --version-info, read back by pefile (Debian's
python3-pefile), not by sfxmake: the version texts and numbers, the icon's
images byte for byte, the stub's other resources and relocations unchanged,
a layout the loader takes; sfxmake info shows them; broken icons, bad
version texts and damaged resource sections are refused with a clear
message and nothing written.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import os
import shutil
import struct
import sys
import tempfile
import unittest

from common import STUB, WORKDIR, read, sfxmake, write
from icons import bitmap_image, ico, png_image, sample_icon
from test_sfxmake import Finished

try:
    import pefile
except ImportError:  # the tests run under another Python than Debian's, where python3-pefile lives
    sys.path.append("/usr/lib/python3/dist-packages")
    import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

VERSION_TEXTS = {
    "CompanyName": "Acme Tools GmbH",
    "FileDescription": "Acme Installer – Ünïcode",
    "FileVersion": "1.2.3",
    "ProductName": "Acme",
    "ProductVersion": "4.5.6.7",
    "LegalCopyright": "© 2026 Acme",
    "OriginalFilename": "acme-setup.exe",
}


def resources(pe):
    """{(type, id): {language: bytes}} of every resource."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                out.setdefault((t.id, n.id), {})[lang.id] = pe.get_data(d.OffsetToData, d.Size)
    return out


def group_entries(data):
    """(width, height, colours, planes, bits, bytes, id) of a GRPICONDIR."""
    reserved, kind, count = struct.unpack_from("<HHH", data)
    assert (reserved, kind, len(data)) == (0, 1, 6 + 14 * count)
    return [struct.unpack_from("<BBBxHHIH", data, 6 + 14 * i) for i in range(count)]


def relocations(pe):
    return [(b.struct.VirtualAddress, [(e.type, e.rva) for e in b.entries]) for b in pe.DIRECTORY_ENTRY_BASERELOC]


def escape(text):
    """As sfxmake info shows a text: bytes beyond ASCII as \\xNN."""
    return "".join(chr(b) if 0x20 <= b <= 0x7E and b != 0x5C else "\\x%02X" % b for b in text.encode())


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="branding-", dir=WORKDIR)
        self.tree = self.p("in")
        os.makedirs(os.path.join(self.tree, "docs"))
        write(os.path.join(self.tree, "docs", "read me.txt"), b"branded\r\n" * 40)
        self.stub = pefile.PE(STUB)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def p(self, *parts):
        return os.path.join(self.dir, *parts)

    def icon_file(self, images):
        path = self.p("brand.ico")
        write(path, ico(images))
        return path

    @staticmethod
    def version_options(texts):
        return [a for k, v in texts.items() for a in ("--version-info", f"{k}={v}")]


class Branding(Case):
    def test_resources_read_back(self):
        images = sample_icon()
        exe = self.p("setup.exe")
        sfxmake("build", "-o", exe, "--icon", self.icon_file(images), *self.version_options(VERSION_TEXTS),
                self.tree)
        pe = pefile.PE(exe)
        self.assertEqual(pe.get_warnings(), [])
        res, stub_res = resources(pe), resources(self.stub)

        # the version: one string table 040904B0, the translation, the numbers
        self.assertEqual(list(res[(RT_VERSION, 1)]), [0x0409])
        tables = [st for fi in pe.FileInfo[0] if fi.Key == b"StringFileInfo" for st in fi.StringTable]
        self.assertEqual([t.LangID for t in tables], [b"040904B0"])
        self.assertEqual({k.decode(): v.decode() for k, v in tables[0].entries.items()}, VERSION_TEXTS)
        var = [v.entry for fi in pe.FileInfo[0] if fi.Key == b"VarFileInfo" for v in fi.Var]
        self.assertEqual(var, [{b"Translation": "0x0409 0x04b0"}])
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.Signature, fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
                          fixed.ProductVersionLS), (0xFEEF04BD, 0x00010002, 0x00030000, 0x00040005, 0x00060007))

        # the icon: the stub's group id 1 now names the .ico's images, bytes
        # as in the file; the stub's own images are gone
        self.assertEqual([k for k in res if k[0] == RT_GROUP_ICON], [k for k in stub_res if k[0] == RT_GROUP_ICON])
        entries = group_entries(res[(RT_GROUP_ICON, 1)][0x0409])
        self.assertEqual([(w, h, planes, bits, size) for w, h, _, planes, bits, size, _ in entries],
                         [(s % 256, s % 256, 1, 32, len(d)) for s, d in images])
        self.assertEqual([res[(RT_ICON, e[6])][0x0409] for e in entries], [d for _, d in images])
        self.assertEqual(len([k for k in res if k[0] == RT_ICON]), len(images))
        # every other resource as the stub has it
        self.assertEqual(res[(RT_MANIFEST, 1)], stub_res[(RT_MANIFEST, 1)])
        # each directory in the loader's order: ids ascending
        for d in [pe.DIRECTORY_ENTRY_RESOURCE] + [t.directory for t in pe.DIRECTORY_ENTRY_RESOURCE.entries]:
            ids = [e.id for e in d.entries]
            self.assertEqual(ids, sorted(ids))

        self.check_layout(exe, pe)
        self.assertIn(b"every CRC-32 matches", sfxmake("verify", exe).stdout)
        f = Finished(exe)
        self.assertEqual(f.stub_crc, f.computed_crc())

        info = sfxmake("info", exe).stdout.decode().split("info: \n", 1)[1]
        kinds = ["PNG" if d.startswith(b"\x89PNG") else "bitmap" for _, d in images]
        self.assertEqual(info, "icon: " + ", ".join(
            f"{s}x{s} 32-bit {kind} ({len(d)} bytes)" for (s, d), kind in zip(images, kinds)) + "\n"
            "fixedFileVersion: 1.2.3.0\nfixedProductVersion: 4.5.6.7\n" +
            "".join(f"{k}: {escape(v)}\n" for k, v in VERSION_TEXTS.items()))

    def check_layout(self, exe, pe):
        """The sections follow each other without overlap in the file and in
        the image; .rsrc stays where it was and .reloc moved behind it with
        its contents; the code and data in front are the stub's bytes."""
        stub, data = self.stub, read(exe)
        secs = {s.Name.rstrip(b"\0"): s for s in pe.sections}
        old = {s.Name.rstrip(b"\0"): s for s in stub.sections}
        align, falign = pe.OPTIONAL_HEADER.SectionAlignment, pe.OPTIONAL_HEADER.FileAlignment
        up = lambda v, a: -(-v // a) * a  # noqa: E731
        order = list(pe.sections)
        for a, b in zip(order, order[1:]):
            self.assertLessEqual(a.VirtualAddress + up(a.Misc_VirtualSize, align), b.VirtualAddress)
            self.assertLessEqual(a.PointerToRawData + a.SizeOfRawData, b.PointerToRawData or 1 << 32)
        last = order[-1]
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfImage, last.VirtualAddress + up(last.Misc_VirtualSize, align))
        rsrc, reloc = secs[b".rsrc"], secs[b".reloc"]
        self.assertEqual((rsrc.VirtualAddress, rsrc.PointerToRawData),
                         (old[b".rsrc"].VirtualAddress, old[b".rsrc"].PointerToRawData))
        dirs = pe.OPTIONAL_HEADER.DATA_DIRECTORY
        self.assertEqual((dirs[2].VirtualAddress, dirs[2].Size), (rsrc.VirtualAddress, rsrc.Misc_VirtualSize))
        self.assertEqual((dirs[5].VirtualAddress, dirs[5].Size),
                         (reloc.VirtualAddress, stub.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size))
        self.assertEqual(reloc.get_data(), old[b".reloc"].get_data())
        self.assertEqual(relocations(pe), relocations(self.stub))
        grown = up(rsrc.SizeOfRawData, falign) - up(old[b".rsrc"].SizeOfRawData, falign)
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfInitializedData, stub.OPTIONAL_HEADER.SizeOfInitializedData + grown)
        # from the end of the headers to the resources: the stub's bytes but
        # for the configuration block the build fills in
        f = Finished(exe)
        front = pe.OPTIONAL_HEADER.SizeOfHeaders
        stub_bytes = read(STUB)
        changed = [i for i in range(front, rsrc.PointerToRawData) if data[i] != stub_bytes[i]]
        self.assertTrue(all(f.block + 8 <= i < f.block + 60 for i in changed), changed[:5])

    def test_each_option_alone_keeps_the_other_resource(self):
        stub_res = resources(self.stub)
        exe = self.p("icon.exe")
        sfxmake("build", "-o", exe, "--icon", self.icon_file([(32, png_image(32))]), self.tree)
        res = resources(pefile.PE(exe))
        self.assertNotIn((RT_VERSION, 1), res)
        self.assertEqual(res[(RT_ICON, 1)][0x0409], png_image(32))
        self.assertEqual(sfxmake("info", exe).stdout.decode().split("info: \n", 1)[1],
                         f"icon: 32x32 32-bit PNG ({len(png_image(32))} bytes)\nversionInfo: none\n")

        exe = self.p("version.exe")
        sfxmake("build", "-o", exe, "--version-info", "FileVersion=7", "--version-info=ProductName=P", self.tree)
        pe = pefile.PE(exe)
        res = resources(pe)
        self.assertEqual({k: v for k, v in res.items() if k[0] in (RT_ICON, RT_GROUP_ICON)},
                         {k: v for k, v in stub_res.items() if k[0] in (RT_ICON, RT_GROUP_ICON)})
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS), (0x70000, 0, 0))
        self.check_layout(exe, pe)

    def test_spanned_set_is_branded(self):
        out = self.p("set")
        sfxmake("build", "--spanned", "--volume-size", os.path.getsize(STUB) + 80000, "-o", out,
                "--icon", self.icon_file(sample_icon()), "--version-info", "ProductName=Acme", self.tree)
        exe = os.path.join(out, "disk1", "SETUP.EXE")
        self.assertIn(b"every CRC-32 matches", sfxmake("verify", exe).stdout)
        pe = pefile.PE(exe)
        self.assertEqual([st.entries for fi in pe.FileInfo[0] if fi.Key == b"StringFileInfo"
                          for st in fi.StringTable], [{b"ProductName": b"Acme"}])
        self.assertEqual(len([k for k in resources(pe) if k[0] == RT_ICON]), 4)


    def test_admin_asks_for_administrator_rights_and_changes_nothing_else(self):
        """--admin rewrites the manifest's execution level and nothing else
        of it; without --admin the manifest is the stub's and sfxmake info
        names no level."""
        stub_res = resources(self.stub)
        exe = self.p("admin.exe")
        sfxmake("build", "-o", exe, "--admin", self.tree)
        pe = pefile.PE(exe)
        self.assertEqual(pe.get_warnings(), [])
        res = resources(pe)
        expected = {lang: m.replace(b'level="asInvoker"', b'level="requireAdministrator"')
                    for lang, m in stub_res[(RT_MANIFEST, 1)].items()}
        self.assertNotEqual(expected, stub_res[(RT_MANIFEST, 1)])
        self.assertEqual(res[(RT_MANIFEST, 1)], expected)
        import xml.etree.ElementTree as ET
        ns = {"v3": "urn:schemas-microsoft-com:asm.v3"}
        level = ET.fromstring(next(iter(expected.values()))).find(
            "v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("requireAdministrator", "false"))
        self.assertEqual({k: v for k, v in res.items() if k[0] != RT_MANIFEST},
                         {k: v for k, v in stub_res.items() if k[0] != RT_MANIFEST})
        self.check_layout(exe, pe)
        self.assertIn("executionLevel: requireAdministrator\n", sfxmake("info", exe).stdout.decode())
        self.assertIn(b"every CRC-32 matches", sfxmake("verify", exe).stdout)
        f = Finished(exe)
        self.assertEqual(f.stub_crc, f.computed_crc())

        plain = self.p("plain.exe")
        sfxmake("build", "-o", plain, self.tree)
        self.assertEqual(resources(pefile.PE(plain))[(RT_MANIFEST, 1)], stub_res[(RT_MANIFEST, 1)])
        self.assertNotIn("executionLevel", sfxmake("info", plain).stdout.decode())


class BrandingRefusals(Case):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def refused(self, args, code, message):
        """The build fails with exactly `message` and writes nothing."""
        before = sorted(os.listdir(self.dir))
        r = sfxmake("build", "-o", self.p("o.exe"), *args, self.tree, check=False)
        self.assertEqual((r.returncode, r.stderr.decode()), (code, message))
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_broken_icons(self):
        good = ico(sample_icon())
        offsets = [struct.unpack_from("<II", good, 6 + 16 * i + 8) for i in range(4)]
        size4, at4 = offsets[3]
        far = bytearray(good)
        struct.pack_into("<I", far, 6 + 16 + 12, 0xFFFFFFF0)
        stray = bitmap_image(16)
        stray = stray[:100] + b"PK\x03\x04" + stray[104:]
        cases = [
            ("truncated directory", good[:6 + 32],
             "its directory lists 4 images, which take 70 bytes, but the file ends after 38"),
            ("last image cut short", good[:-1],
             f"image 4 (256x256) takes bytes {at4} to {at4 + size4}, past the end of the file at {len(good) - 1}"),
            ("image beyond 4 GiB", bytes(far),
             f"image 2 (32x32) takes bytes {0xFFFFFFF0} to {0xFFFFFFF0 + offsets[1][0]}, past the end of the file "
             f"at {len(good)}"),
            ("image inside the directory", good[:6 + 12] + struct.pack("<I", 10) + good[6 + 16:],
             "image 1 (16x16) starts at byte 10, inside the directory"),
            ("images sharing bytes", struct.pack("<HHH", 0, 1, 2) + 2 * struct.pack(
                "<BBBBHHII", 16, 16, 0, 0, 1, 32, 1128, 38) + bitmap_image(16),
             "image 2 (16x16) overlaps the images in front of it"),
            ("empty file", b"", "the file is 0 bytes long, shorter than an icon directory"),
            ("no images", struct.pack("<HHH", 0, 1, 0), "its directory lists no image"),
            ("a cursor", struct.pack("<HHH", 0, 2, 1) + good[6:], "it is a cursor (.cur), not an icon"),
            ("a PNG file", png_image(16), "no icon directory at its start (not a .ico file)"),
            ("image of neither kind", ico([(16, b"\x07" * 300)]), "image 1 (16x16) is neither a PNG image nor a bitmap"),
            ("PNG without header", ico([(16, png_image(16)[:20])]), "image 1 (16x16) is a PNG image without its header"),
        ]
        path = self.p("brand.ico")
        for name, data, why in cases:
            with self.subTest(name):
                write(path, data)
                self.refused(["--icon", path], 1, f"sfxmake build: error: {path} is not a usable icon: {why}\n")
        with self.subTest("a ZIP signature in an image"):
            write(path, ico([(16, stray)]))
            self.refused(["--icon", path], 1,
                         f"sfxmake build: error: {path}: image 1 holds the signature of a ZIP local header at byte "
                         "100; readers would take the file's archive or configuration to start there\n")
        with self.subTest("no such file"):
            r = sfxmake("build", "-o", self.p("o.exe"), "--icon", self.p("none.ico"), self.tree, check=False)
            self.assertEqual(r.returncode, 1)
            self.assertIn(self.p("none.ico").encode(), r.stderr)
            self.assertFalse(os.path.exists(self.p("o.exe")))

    def test_bad_version_texts(self):
        numbers = ("(the fixed version takes one to four numbers from 0 to 65535, separated by dots, "
                   "as in 1.2.3.4)")
        cases = [
            (["FileVersion=1.2.x"], f"--version-info FileVersion=1.2.x: 'x' is not a number {numbers}"),
            (["ProductVersion=1.2.3.4.5"], f"--version-info ProductVersion=1.2.3.4.5: more than four numbers {numbers}"),
            (["FileVersion=1.70000"], f"--version-info FileVersion=1.70000: 70000 is larger than 65535 {numbers}"),
            (["FileVersion=1..2"], f"--version-info FileVersion=1..2: a number is missing {numbers}"),
            (["FileVersion=-1"], f"--version-info FileVersion=-1: '-1' is not a number {numbers}"),
            (["FileVersion=1.0 beta"], f"--version-info FileVersion=1.0 beta: '0 beta' is not a number {numbers}"),
            (["Comments=hi"], "--version-info: unknown key 'Comments'; the version resource takes CompanyName, "
                              "FileDescription, FileVersion, ProductName, ProductVersion, LegalCopyright, "
                              "OriginalFilename"),
            (["companyname=Acme"], "--version-info: unknown key 'companyname'; the version resource takes "
                                   "CompanyName, FileDescription, FileVersion, ProductName, ProductVersion, "
                                   "LegalCopyright, OriginalFilename"),
            (["CompanyName"], "--version-info takes KEY=VALUE, not 'CompanyName'"),
            (["CompanyName="], "--version-info CompanyName needs a text"),
            (["CompanyName=A", "ProductName=P", "CompanyName=B"], "--version-info CompanyName given twice"),
            (["ProductName=" + "x" * 40000], "the --version-info texts take 80256 bytes in the version resource, "
                                              "which holds at most 65535"),
        ]
        for texts, why in cases:
            with self.subTest(texts[0][:40]):
                self.refused([a for t in texts for a in ("--version-info", t)], 2,
                             f"sfxmake build: {why}\n('sfxmake build --help' lists the options)\n")
        help_text = sfxmake("build", "--help").stdout
        self.assertIn(b"--icon FILE.ico", help_text)
        self.assertIn(b"--version-info KEY=VALUE", help_text)
        with self.subTest("not UTF-8"):
            r = sfxmake("build", "-o", self.p("o.exe"), "--version-info", b"CompanyName=\xff", self.tree, check=False)
            self.assertEqual(r.returncode, 2)
            self.assertIn(b"--version-info CompanyName: the text is not valid UTF-8", r.stderr)
            self.assertFalse(os.path.exists(self.p("o.exe")))

    def test_damaged_resource_sections(self):
        """A resource tree that loops, or data that runs past the file: info
        and build (with the file as stub) name the damage and end."""
        exe = self.p("plain.exe")
        sfxmake("build", "-o", exe, self.tree)
        pe = pefile.PE(exe)
        root = pe.DIRECTORY_ENTRY_RESOURCE
        first_type = root.entries[0].struct.get_file_offset()
        leaf = root.entries[0].directory.entries[0].directory.entries[0].data.struct
        looping = bytearray(read(exe))
        struct.pack_into("<I", looping, first_type + 4, 0x80000000)  # the first type's table: the root itself
        past = bytearray(read(exe))
        struct.pack_into("<I", past, leaf.get_file_offset() + 4, 0x7FFFFFFF)
        # two data entries that share the code section's bytes: more than the file holds
        sharing = bytearray(read(exe))
        text = pe.sections[0]
        for t in root.entries[:2]:
            entry = t.directory.entries[0].directory.entries[0].data.struct.get_file_offset()
            struct.pack_into("<II", sharing, entry, text.VirtualAddress, text.SizeOfRawData)
        cases = [("loop", looping, "the table at offset 0 is used twice"),
                 ("sharing data", sharing, "the resources' data overlaps"),
                 ("past the end", past, f"resource data at address {leaf.OffsetToData} (2147483647 bytes) "
                                        "lies outside the file")]
        for name, data, why in cases:
            with self.subTest(name):
                bad = self.p("stub.exe")
                write(bad, data)
                r = sfxmake("info", bad, check=False)
                self.assertEqual((r.returncode, r.stderr.decode()),
                                 (1, f"sfxmake info: error: {bad}: damaged resource section: {why}\n"))
                self.assertIn(b"entryPoint: ", r.stdout)
                self.refused(["--stub", bad, "--version-info", "ProductName=P"], 1,
                             f"sfxmake build: error: stub {bad}: damaged resource section: {why}\n")


if __name__ == "__main__":
    unittest.main()
