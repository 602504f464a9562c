#!/usr/bin/env python3
"""sfxmake build and the names of real-world archives: names Windows takes for
one file, folders known only by their attributes, names in the maker's code
page or in a Unicode Path field, names Windows cannot hold, and how messages
show a name (quoted, escaped, shortened).

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import os
import shutil
import sys
import tempfile
import unittest
import zipfile

from common import WORKDIR, read, sfxmake, write
from hand_zip import HOST_FAT, HOST_HPFS, HOST_MAC, HOST_NTFS, HOST_UNIX, HOST_VFAT, entry, records, unicode_path, \
    write_zip

UTF8 = 0x800
FOLDER = 0x10


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sfxmake-names-", dir=WORKDIR)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def p(self, *parts):
        return os.path.join(self.dir, *parts)

    def build(self, entries, *options):
        """Builds from a hand-written archive: (the result, the archive's path, the finished file's path)."""
        z, exe = self.p("in.zip"), self.p("out.exe")
        write_zip(z, entries)
        return sfxmake("build", "-q", "-o", exe, *options, z, check=False), z, exe

    def contents(self, exe):
        """The finished file's entries as zipfile reads them: [(name, data)]."""
        with zipfile.ZipFile(exe) as z:
            return [(i.filename, z.read(i)) for i in z.infolist()]


class Duplicates(Case):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_later_entry_wins(self):
        dropped = "dropped: entry {!r} comes later and has the same name on Windows (the later one wins, as on disk)"
        cases = [
            ("same name twice", [entry("a.txt", b"one"), entry("a.txt", b"two")],
             [("a.txt", b"two")], ['entry "a.txt" ' + dropped.format("a.txt")]),
            ("case, separators and letters beyond ASCII",
             [entry("README", b"1"), entry("docs\\Ä.txt", b"2", flags=UTF8), entry("readme", b"3"),
              entry("DOCS/ä.txt", b"4", flags=UTF8), entry("Straße", b"5", flags=UTF8), entry("STRASSE", b"6")],
             [("readme", b"3"), ("DOCS/ä.txt", b"4"), ("Straße", b"5"), ("STRASSE", b"6")],
             ['entry "README" ' + dropped.format("readme"), 'entry "docs\\Ä.txt" ' + dropped.format("DOCS/ä.txt")]),
            ("trailing dot, which Windows drops", [entry("x", b"1"), entry("x.", b"2")],
             [("x.", b"2")], ['entry "x" ' + dropped.format("x.")]),
            ("one folder, named twice", [entry("d/", attr=FOLDER), entry("D/", attr=FOLDER), entry("D/f", b"f")],
             [("d/", b""), ("D/f", b"f")], ['entry "D/" left out: the same folder on Windows as entry "d/"']),
        ]
        for what, entries, kept, notes in cases:
            with self.subTest(what):
                r, z, exe = self.build(entries)
                self.assertEqual(r.returncode, 0, r.stderr)
                expected = "".join(f"sfxmake build: note: {z}: {n}\n".replace("'", '"') for n in notes)
                self.assertEqual(r.stderr.decode(), expected)
                self.assertEqual(self.contents(exe), kept)
                self.assertIn(b"every CRC-32 matches", sfxmake("verify", exe).stdout)

    def test_file_and_folder_of_one_name_refused(self):
        cases = [
            ([entry("a", b"file"), entry("A/b", b"inside")],
             'entry "a" is a file, but entry "A/b" uses it as a folder; both cannot exist on Windows: rename one'),
            ([entry("a", b"file"), entry("A/", attr=FOLDER)],
             'entry "a" and entry "A/": a file and a folder of the same name on Windows; both cannot exist: '
             'rename one'),
        ]
        for entries, message in cases:
            with self.subTest(message):
                r, z, exe = self.build(entries)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), f"sfxmake build: error: {z}: {message}\n")
                self.assertFalse(os.path.exists(exe))

    def test_folder_input(self):
        tree = self.p("tree")
        os.makedirs(os.path.join(tree, "Docs"))
        os.makedirs(os.path.join(tree, "docs"))
        write(os.path.join(tree, "README"), b"upper")
        write(os.path.join(tree, "readme"), b"lower")
        write(os.path.join(tree, "Docs", "a.txt"), b"a")
        write(os.path.join(tree, "docs", "b.txt"), b"b")
        exe = self.p("out.exe")
        r = sfxmake("build", "-q", "-o", exe, tree)
        self.assertEqual(r.stderr.decode(),
                         f'sfxmake build: note: {tree}: "README" dropped: "readme" comes later and has the same name '
                         f'on Windows (the later one wins, as on disk)\n'
                         f'sfxmake build: note: {tree}: "docs/" left out: the same folder on Windows as "Docs/"\n')
        self.assertEqual(self.contents(exe), [("Docs/", b""), ("Docs/a.txt", b"a"), ("docs/b.txt", b"b"),
                                              ("readme", b"lower")])
        # a file and a folder of one name
        os.remove(os.path.join(tree, "README"))
        write(os.path.join(tree, "DOCS"), b"a file")
        r = sfxmake("build", "-q", "-o", exe, tree, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), f'sfxmake build: error: {tree}: "DOCS" and "Docs/": a file and a folder '
                                            f'of the same name on Windows; both cannot exist: rename one\n')


class AttributeFolders(Case):
    def test_folder_by_attribute_becomes_a_folder_entry(self):
        r, z, exe = self.build([entry("def", host=HOST_NTFS, attr=FOLDER), entry("def/foo", b"inside"),
                                entry("empty", attr=0x20), entry("attr with data", b"data", attr=FOLDER)])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([(rec[0], rec[3]) for rec in records(read(exe))],
                         [(b"def/", b"def/"), (b"def/foo", b"def/foo"), (b"empty", b"empty"),
                          (b"attr with data", b"attr with data")])
        out = self.p("x")
        sfxmake("extract", exe, out)
        self.assertEqual(read(os.path.join(out, "def", "foo")), b"inside")
        self.assertEqual(read(os.path.join(out, "empty")), b"")
        self.assertEqual(read(os.path.join(out, "attr with data")), b"data")


class CodePages(Case):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_names_as_other_tools_show_them(self):
        oel = "Ölfässer.txt"
        up = unicode_path("€15.txt", b"_15.txt")
        note = ("the name is neither UTF-8 nor in the code page of a DOS or Windows maker (the archive was made on "
                "system {}); kept as stored, so the extractor reads it in the ANSI code page of the system it runs "
                "on; --name-codepage N converts it")
        # (what, entry, options, stored name, UTF-8 flag, note)
        cases = [
            ("FAT, code page 437", entry(oel.encode("cp437"), host=HOST_FAT), [], oel.encode(), True, None),
            ("HPFS", entry(oel.encode("cp437"), host=HOST_HPFS), [], oel.encode(), True, None),
            ("NTFS", entry(oel.encode("cp437"), host=HOST_NTFS), [], oel.encode(), True, None),
            ("VFAT", entry(oel.encode("cp437"), host=HOST_VFAT), [], oel.encode(), True, None),
            ("ASCII stays as it is", entry("plain.txt", host=HOST_NTFS), [], b"plain.txt", False, None),
            ("Unix, UTF-8 bytes", entry(oel.encode(), host=HOST_UNIX), [], oel.encode(), True, None),
            ("Unix, other bytes", entry("café.txt".encode("latin-1"), host=HOST_UNIX), [],
             b"caf\xe9.txt", False, 'entry "caf\\xE9.txt": ' + note.format(3)),
            ("Mac, other bytes", entry(oel.encode("cp437"), host=HOST_MAC), [],
             oel.encode("cp437"), False, 'entry "\\x99lf\\x84sser.txt": ' + note.format(7)),
            ("Unix, code page given", entry("café.txt".encode("cp1252"), host=HOST_UNIX),
             ["--name-codepage", "1252"], "café.txt".encode(), True, None),
            ("FAT, code page 850 given", entry("ø.txt".encode("cp850"), host=HOST_FAT),
             ["--name-codepage", "850"], "ø.txt".encode(), True, None),
            ("FAT, code page 932 given", entry("日本\\表.txt".encode("cp932"), host=HOST_FAT),
             ["--name-codepage", "932"], "日本\\表.txt".encode(), True, None),
            ("Unicode Path", entry("_15.txt", host=HOST_NTFS, extra=up), [], "€15.txt".encode(), True, None),
            ("Unicode Path, local only", entry("_15.txt", host=HOST_NTFS, local_extra=up), [],
             "€15.txt".encode(), True, None),
            ("Unicode Path over the code page given", entry("_15.txt", host=HOST_NTFS, extra=up),
             ["--name-codepage", "850"], "€15.txt".encode(), True, None),
            ("Unicode Path of another name", entry(oel.encode("cp437"), extra=unicode_path("x.txt", b"other")), [],
             oel.encode(), True, None),
            ("Unicode Path version 2", entry("_15.txt", extra=unicode_path("€15.txt", b"_15.txt", version=2)), [],
             b"_15.txt", False, None),
        ]
        # The code page the name was read in, said first (the suites run in
        # the C locale: 437 for a DOS or Windows maker).
        by_locale = ("names not marked UTF-8 are read in code page 437, the OEM code page of the locale C.UTF-8 "
                     "(LANG); --name-codepage N reads them in code page N")
        read_in = {"FAT, code page 437": by_locale, "HPFS": by_locale, "NTFS": by_locale, "VFAT": by_locale,
                   "Unicode Path of another name": by_locale}
        for what, n in (("Unix, code page given", 1252), ("FAT, code page 850 given", 850),
                        ("FAT, code page 932 given", 932)):
            read_in[what] = f"names not marked UTF-8 are read in code page {n} (--name-codepage)"
        for what, e, options, stored, utf8, message in cases:
            with self.subTest(what):
                r, z, exe = self.build([entry("first.txt", b"1"), e], *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                said = [m for m in (read_in.get(what), message) if m]
                self.assertEqual(r.stderr.decode(), "".join(f"sfxmake build: note: {z}: {m}\n" for m in said))
                lname, lflags, lextra, cname, cflags, cextra = records(read(exe))[1]
                self.assertEqual((lname, cname), (stored, stored))
                self.assertEqual((bool(lflags & UTF8), bool(cflags & UTF8)), (utf8, utf8))
                if stored != e["name"]:  # a stale Unicode Path field is gone
                    self.assertNotIn(b"\x75\x70", lextra[:2] + cextra[:2])
                else:
                    self.assertEqual((lextra, cextra), (e["local_extra"], e["extra"]))
        # Names kept in an unknown code page: a byte behind one above 0x7F
        # may be the second of a double-byte character (code page 932: ャ
        # 0x83 0x61, ァ 0x83 0x41, ポ 0x83 0x7C), so these are three names,
        # none refused.
        kept = [b"\x83\x61.txt", b"\x83\x41.txt", b"\x83\x7c.txt"]
        r, z, exe = self.build([entry(n, n, host=HOST_UNIX) for n in kept])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([rec[0] for rec in records(read(exe))], kept)
        # A .zip of ASCII names gives the bytes it gave before: the names and
        # flags are the archive's own.
        ascii_entries = [entry("a.txt", b"a", host=HOST_NTFS), entry("dir/b.txt", b"b", host=HOST_FAT)]
        r, z, exe = self.build(ascii_entries)
        self.assertEqual([(n, f) for n, f, *_ in records(read(exe))], [(b"a.txt", 0), (b"dir/b.txt", 0)])

    def test_names_that_cannot_be_read(self):
        cases = [
            ([entry(b"\x81 .txt", host=HOST_FAT)], ["--name-codepage", "932"],
             'entry "\\x81 .txt": the name is not text of code page 932 (--name-codepage)'),
            ([entry(b"caf\xe9.txt", flags=UTF8)], [],
             'entry "caf\\xE9.txt" is marked UTF-8 but its name is not; the extractor refuses it'),
            # 150 bytes in code page 437 are 300 as UTF-8: the limit holds for what is stored
            ([entry(b"\x84" * 150, host=HOST_FAT)], [],
             'entry "' + "ä" * 49 + "..." + "ä" * 48 + '" has a name of 300 bytes; the extractor accepts at most 200'),
        ]
        for entries, options, message in cases:
            with self.subTest(message):
                r, z, exe = self.build(entries, *options)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), f"sfxmake build: error: {z}: {message}\n")
                self.assertFalse(os.path.exists(exe))

    def test_option_errors(self):
        z = self.p("in.zip")
        write_zip(z, [entry("a.txt", b"a")])
        tree = self.p("tree")
        os.makedirs(tree)
        write(os.path.join(tree, "a.txt"), b"a")
        for args, message in [
                (["--name-codepage", "9999", z], "--name-codepage takes a code page this system converts (437, 850, "
                                                 "866, 932, 1252, ...), not '9999'"),
                (["--name-codepage", "437", tree], "--name-codepage reads the names of a .zip; a folder's names "
                                                   "are UTF-8 already")]:
            with self.subTest(message):
                r = sfxmake("build", "-o", self.p("o.exe"), *args, check=False)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.decode(), f"sfxmake build: {message}\n('sfxmake build --help' lists the "
                                                    f"options)\n")


class WindowsNames(Case):
    def test_names_windows_cannot_hold(self):
        held = ", which Windows does not allow in a file name"
        outside = "; the extractor refuses it"
        cases = [(name, f"its name holds the character '{ch}'{held} (the extractor refuses it)")
                 for name, ch in [("a<b.txt", "<"), ("a>b", ">"), ('say "hi"', '"'), ("a|b", "|"), ("why?", "?"),
                                  ("*.txt", "*"), ("c:x.txt", ":"), ("data.txt:stream", ":")]]
        cases += [
            ("tab\there", f"its name holds the control character \\x09{held}"),
            ("../up.txt", f'its name holds the component "..", which reaches outside the target folder{outside}'),
            ("a/. ./b", f'its name holds the component ". .", which reaches outside the target folder{outside}'),
            ("//server/share/x", "its name starts with two separators (an absolute path); the extractor refuses it "
                                 "as written outside the target folder"),
            ("\\\\server\\x", "its name starts with two separators (an absolute path); the extractor refuses it "
                              "as written outside the target folder"),
        ]
        for name, why in cases:
            with self.subTest(name=name):
                r, z, exe = self.build([entry("ok.txt", b"ok"), entry(name, b"x")])
                self.assertEqual(r.returncode, 1)
                quoted = name.replace("\t", "\\x09")
                self.assertEqual(r.stderr.decode(), f'sfxmake build: error: {z}: entry "{quoted}": {why}\n')
                self.assertFalse(os.path.exists(exe))
        # A folder's files, by the same rules; names such as "a .b" and "..a" are fine.
        for name, why in [("why?", "its name holds the character '?'"), ("...", 'the component "..."'),
                          ("bell\a", "the control character \\x07")]:
            with self.subTest(folder=name):
                tree = self.p("tree-" + str(len(name)))
                os.makedirs(tree)
                write(os.path.join(tree, "a .b"), b"ok")
                write(os.path.join(tree, "..a"), b"ok")
                write(os.path.join(tree, name), b"x")
                r = sfxmake("build", "-o", self.p("o.exe"), tree, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertIn(why, r.stderr.decode())
                self.assertTrue(r.stderr.decode().endswith("; rename it\n"), r.stderr)
                shutil.rmtree(tree)


class Messages(Case):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_names_quoted_escaped_and_shortened(self):
        long_name = "é" * 16383 + "x"  # 32767 bytes
        cases = [
            # the NUL no longer cuts the message short; control bytes are escaped
            (entry(b"ab\0cd\x1b[31m"), 'entry "ab\\x00cd\\x1B[31m" has a NUL byte in its name'),
            (entry(b"a\x1b[2Jb\xc2\x9b.txt", flags=UTF8),
             'entry "a\\x1B[2Jb\\xC2\\x9B.txt": its name holds the control character \\x1B, which Windows does not '
             'allow in a file name'),
            # start and end kept, no character cut: 100 characters at most
            (entry(long_name, flags=UTF8), 'entry "' + "é" * 49 + "..." + "é" * 47 + 'x" has a name of 32767 '
                                           'bytes; the extractor accepts at most 200'),
        ]
        for e, message in cases:
            with self.subTest(message[:30]):
                r, z, exe = self.build([e])
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), f"sfxmake build: error: {z}: {message}\n")

    def test_verify_quotes_names(self):
        # Two long names that differ in the middle only: verify names both,
        # shortened, and still sees they differ.
        a, b = "d/" + "n" * 60 + "A" + "n" * 60, "d/" + "n" * 60 + "B" + "n" * 60
        r, z, exe = self.build([entry(a, b"x")])
        data = bytearray(read(exe))
        at = data.rfind(a.encode())
        data[at:at + len(a)] = b.encode()  # the central record's name
        write(exe, bytes(data))
        r = sfxmake("verify", exe, check=False)
        self.assertEqual(r.returncode, 1)
        short = '"d/' + "n" * 47 + "..." + "n" * 48 + '"'
        self.assertEqual(r.stderr.decode(), f"sfxmake verify: error: {exe}: entry {short}: local header and central "
                                            f"directory disagree: name {short} in the local header, {short} in the "
                                            f"central directory (they differ from byte 63 on)\n")
        # The extractor's own messages reach the terminal with control
        # characters escaped: a name the build would refuse, put in by hand.
        r, z, exe = self.build([entry("a_[2J/__/x", b"x")])
        write(exe, read(exe).replace(b"a_[2J/__/x", b"a\x1b[2J/../x"))
        r = sfxmake("verify", exe, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertNotIn(b"\x1b", r.stderr)
        self.assertIn(b"a\\x1B[2J/../x", r.stderr)


if __name__ == "__main__":
    unittest.main()
