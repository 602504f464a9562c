#!/usr/bin/env python3
"""sfxmake build on what a .zip brings in: entries that decode to far more
than they take (decompression bombs), a damaged entry beside encrypted ones,
a batch file's command line the command interpreter would read as more than
its arguments, and names stored in the OEM code page of the publisher's
system.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import bz2
import functools
import os
import re
import struct
import unittest
import zlib

from common import STUB, ScratchCase, message, read, run, sfxmake, write
from hand_zip import HOST_NTFS, HOST_UNIX, entry, records, write_zip

METHOD_BZIP2 = 12


def build(*args, env=None):
    """sfxmake build with the built stub; its result, not checked."""
    return run([os.environ["SFXMAKE"], "build", "--stub", STUB, *args], check=False, env=env)


@functools.lru_cache(maxsize=None)
def bzip2_of(plain):
    return bz2.compress(plain, 9)


def bzip2_entry(name, plain, declared=None):
    """A BZip2 entry of `plain`, declaring `declared` bytes (its real size
    unless given)."""
    e = entry(name, plain, method=METHOD_BZIP2, packed=bzip2_of(plain))
    e["declared"] = len(plain) if declared is None else declared
    return e


def write_bzip2_zip(path, entries):
    """write_zip for entries whose declared size may differ from their data's
    (a Zip64 field carries both sizes when the declared one needs it)."""
    out, central = b"", b""
    for e in entries:
        crc, usize, csize = zlib.crc32(e["data"]), e.get("declared", len(e["data"])), len(e["packed"])
        extra = b""
        if usize >= 0xFFFFFFFF:
            extra = struct.pack("<HHQQ", 1, 16, usize, csize)
            usize32 = csize32 = 0xFFFFFFFF
        else:
            usize32, csize32 = usize, csize
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, e["method"], 0, 0x21, crc, csize32, usize32,
                           len(e["name"]), len(extra)) + e["name"] + extra + e["packed"]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, e["method"], 0, 0x21, crc, csize32,
                               usize32, len(e["name"]), len(extra), 0, 0, 0, 0, offset) + e["name"] + extra
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    write(path, out)


def peak_kib(cmd):
    """Runs cmd under /usr/bin/time -v: its exit code and peak resident set in KiB."""
    r = run(["/usr/bin/time", "-v", *cmd], check=False)
    return r.returncode, int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))


class Bombs(ScratchCase):
    """A BZip2 entry of some hundred bytes that decodes to 100 MB."""
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    BOMB = bytes(100 << 20)

    def setUp(self):
        super().setUp()
        self.temp = self.p("tmp")
        os.mkdir(self.temp)
        self.env = dict(os.environ, TMPDIR=self.temp)

    def refused(self, zip_path, *args, env=None):
        exe = self.p("out.exe")
        r = build("-o", exe, *args, zip_path, env=dict(self.env, **(env or {})))
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(exe))
        self.assertEqual(os.listdir(self.temp), [])  # nothing left behind, nothing written there
        return r.stderr.decode()

    def test_expansion_beyond_the_bound_is_refused_by_name(self):
        # Declared as it is (100 MB from some hundred bytes), and declared
        # small but decoding to 100 MB: both stop before 100 MB are written.
        bomb = bzip2_entry("zeros.bin", self.BOMB)
        packed = len(bomb["packed"])
        self.assertLess(packed, 1000)
        honest, liar = self.p("honest.zip"), self.p("liar.zip")
        write_bzip2_zip(honest, [entry("readme.txt", b"hello"), bomb])
        write_bzip2_zip(liar, [bzip2_entry("zeros.bin", self.BOMB, declared=packed * 1000)])
        self.assertEqual(self.refused(honest),
                         f'sfxmake build: error: {honest}: entry "zeros.bin" declares {len(self.BOMB)} bytes from '
                         f"{packed} compressed bytes, an expansion beyond 1000 to 1, as a decompression bomb has; "
                         "--allow-expansion converts it anyway\n")
        # Whole in memory, and (through the tests' knob) piece by piece.
        for pieces in ({}, {"SFXMAKE_PIECES_FROM": "1"}):
            with self.subTest(pieces=pieces):
                self.assertEqual(self.refused(liar, env=pieces),
                                 f'sfxmake build: error: {liar}: entry "zeros.bin": the data decodes to more than '
                                 f"its declared {packed * 1000} bytes\n")

    def test_damaged_entry_refused_whole_or_in_pieces(self):
        plain = b"".join(b"line %d\n" % i for i in range(20000))
        bad = bzip2_entry("text.txt", plain)
        bad["data"] = plain[:-1] + b"?"  # the CRC-32 the archive gives
        z = self.p("crc.zip")
        write_bzip2_zip(z, [bad])
        for pieces in ({}, {"SFXMAKE_PIECES_FROM": "1"}):
            with self.subTest(pieces=pieces):
                self.assertEqual(self.refused(z, env=pieces),
                                 f'sfxmake build: error: {z}: entry "text.txt": the decoded data does not match its '
                                 f"CRC-32 (0x{zlib.crc32(plain):08X}, the archive says 0x{zlib.crc32(bad['data']):08X})\n")

    def test_allowed_expansion_that_cannot_fit_the_temporary_folder_is_refused_up_front(self):
        # 1 PiB declared: refused by the room the temporary folder has,
        # before a byte of it is decoded.
        huge = self.p("huge.zip")
        write_bzip2_zip(huge, [bzip2_entry("zeros.bin", bytes(1000), declared=1 << 50)])
        text = self.refused(huge, "--allow-expansion")
        self.assertRegex(text, r"\Asfxmake build: error: the temporary folder " + re.escape(self.temp) +
                         r" has \d+ bytes free; converting the 1 entry of other methods to Deflate may take up to "
                         r"\d+ bytes there \(TMPDIR names another folder\)\n\Z")

    def test_option_is_for_a_zip(self):
        os.mkdir(self.p("folder"))
        r = build("-o", self.p("out.exe"), "--allow-expansion", self.p("folder"))
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"--allow-expansion lets a .zip's entries", r.stderr)


class BombMemory(ScratchCase):
    """With --allow-expansion the 100 MB go through in pieces: memory stays
    flat, and the finished file holds them whole."""

    def test_allowed_bomb_is_converted_in_flat_memory(self):
        plain = bytes(100 << 20)
        z, exe = self.p("bomb.zip"), self.p("bomb.exe")
        write_bzip2_zip(z, [bzip2_entry("zeros.bin", plain)])
        rc, kib = peak_kib([os.environ["SFXMAKE"], "build", "-q", "--stub", STUB, "--allow-expansion", "-o", exe, z])
        self.assertEqual(rc, 0)
        self.assertLess(kib, 48 << 10)  # held whole, the data alone would take 100 MiB
        target = self.p("out")
        sfxmake("extract", exe, target)
        self.assertEqual(os.path.getsize(os.path.join(target, "zeros.bin")), len(plain))
        self.assertEqual(read(os.path.join(target, "zeros.bin")), plain)


def zipcrypto(plain, password, crc):
    """plain encrypted with the traditional ZIP encryption, its 12-byte
    header in front (the last byte the CRC-32's high byte)."""
    def crc_step(key, byte):
        return ~zlib.crc32(bytes([byte]), key ^ 0xFFFFFFFF) & 0xFFFFFFFF

    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = crc_step(keys[0], byte)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_step(keys[2], keys[1] >> 24)

    for b in password:
        update(b)
    out = bytearray()
    for b in bytes(range(7, 18)) + bytes([crc >> 24]) + plain:
        t = (keys[2] | 2) & 0xFFFF
        out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(b)
    return bytes(out)


def locked(name, plain, password=b"secret"):
    """A stored entry with the traditional encryption."""
    return entry(name, plain, flags=1, packed=zipcrypto(plain, password, zlib.crc32(plain)))


class ReadableEntries(ScratchCase):
    """A .zip with encrypted entries whose password sfxmake is not given:
    the build checks every other entry, as libzip's broken.zip shows (a
    stored entry with a wrong CRC-32 beside encrypted ones)."""
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_a_damaged_entry_beside_encrypted_ones_is_refused(self):
        good = zlib.crc32(b"right")
        garbage = b"\xff" * 40  # a Deflate block of the reserved type
        cases = [
            ("behind them", [locked("a.txt", b"first " * 50), locked("b.txt", b"second"),
                             entry("bad.txt", b"right", packed=b"wrong")],
             message("IDS_BAD_CRC", "bad.txt", f"{zlib.crc32(b'wrong'):08x}", f"{good:08x}")),
            ("between them", [locked("a.txt", b"first"), entry("bad.txt", b"right", packed=b"wrong"),
                              locked("b.txt", b"second")],
             message("IDS_BAD_CRC", "bad.txt", f"{zlib.crc32(b'wrong'):08x}", f"{good:08x}")),
            ("undecodable", [locked("a.txt", b"first"), entry("sub/bad.bin", b"x" * 40, method=8, packed=garbage)],
             message("IDS_BAD_DATA", "sub\\bad.bin")),
        ]
        for (label, entries, text), beside in [(c, False) for c in cases] + [(cases[0], True)]:
            with self.subTest(label, beside=beside):
                z, exe = self.p(label + ".zip"), self.p(label + ".exe")
                write_zip(z, entries)
                r = build("-o", exe, *(["--beside"] if beside else []), z)
                what = f"{exe} and {exe[:-4]}.ZIP" if beside else exe
                self.assertEqual((r.returncode, r.stderr.decode()),
                                 (1, f"sfxmake build: error: {what} would not pass sfxmake verify, so "
                                     f"{'they were' if beside else 'it was'} not written: {text}\n"))
                self.assertEqual([n for n in os.listdir(self.dir) if not n.endswith(".zip")], [])

    def test_sound_entries_beside_encrypted_ones_are_built(self):
        z, exe = self.p("fine.zip"), self.p("fine.exe")
        plain = b"".join(b"line %d\n" % i for i in range(2000))
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        write_zip(z, [locked("a.txt", b"first"), entry("b.txt", plain, method=8,
                                                        packed=packer.compress(plain) + packer.flush()),
                      locked("c.txt", b"third"), entry("d/", b"")])
        r = build("-o", exe, z)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        target = self.p("out")
        sfxmake("extract", "--password", "secret", exe, target)
        for name, data in (("a.txt", b"first"), ("b.txt", plain), ("c.txt", b"third")):
            self.assertEqual(read(os.path.join(target, name)), data)


class BatchCommands(ScratchCase):
    """--run with a .bat or .cmd: the command interpreter reads its line, so
    what it would take for more than arguments is refused, naming it."""

    def setUp(self):
        super().setUp()
        self.zip = self.p("setup.zip")
        write_zip(self.zip, [entry("install.bat", b"@echo off\r\n"), entry("bin/setup.exe", b"MZ"),
                             entry("bin/run.cmd", b"@echo off\r\n"), entry("100%.bat", b""), entry("go!.bat", b"")])

    def test_special_characters_refused(self):
        why = {
            "&": "reads as the start of another command (found through the search path)",
            "|": "reads as the start of another command (found through the search path)",
            "<": "reads as a redirection",
            ">": "reads as a redirection",
            "^": "reads as an escape of the next character",
            "%": "expands as a variable, even inside quotes",
            "!": "expands as a variable, even inside quotes",
            "\\x0A": "reads as the end of its line",
            "\\x0D": "reads as the end of its line",
            "\\x1B": "takes as a control character, not as text",
        }
        cases = [("install.bat x & calc", "&"), ("INSTALL.BAT a|b", "|"), ("install.bat <in", "<"),
                 ("bin/run.cmd > out", ">"), ("install.bat a^b", "^"), ('install.bat "%PATH%"', "%"),
                 ("install.bat !x!", "!"), ("install.bat a\nb", "\\x0A"), ("install.bat \"a\rb\"", "\\x0D"),
                 ("install.bat \x1b[2J", "\\x1B"), ('install.bat "x" & "y"', "&")]
        for line, char in cases:
            with self.subTest(line=line):
                exe = self.p("out.exe")
                r = build("-o", exe, "--run", line, self.zip)
                self.assertEqual((r.returncode, r.stderr.decode()),
                                 (2, f"sfxmake build: --run: the arguments of a batch file hold '{char}', which "
                                     f"the command interpreter (cmd.exe) {why[char]}; the batch file would not get "
                                     "the line as written\n('sfxmake build --help' lists the options)\n"))
                self.assertFalse(os.path.exists(exe))
        r = build("-o", self.p("out.exe"), "--run", 'install.bat "a b', self.zip)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"--run: the arguments of a batch file hold a double quote without its pair", r.stderr)
        r = build("-o", self.p("out.exe"), "--run", '"100%.bat"', self.zip)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"--run: a batch program's name cannot hold %", r.stderr)
        r = build("-o", self.p("out.exe"), "--run", "go!.bat", self.zip)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"--run: the batch file's name holds '!', which the command interpreter (cmd.exe) expands "
                      b"as a variable even inside quotes", r.stderr)

    def test_what_the_interpreter_passes_on_is_accepted(self):
        # Inside quotes & | < > ^ are text; ( ) are text where no command
        # begins; a program file gets its line from Windows, not from cmd.
        for line in ('install.bat "a & b" "<c>" "x^y|z" (1) [2]', "bin/run.cmd /q", "bin/setup.exe a & b %x%"):
            with self.subTest(line=line):
                exe = self.p("ok.exe")
                r = build("-o", exe, "--run", line, self.zip)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertIn(f"run: {line}\n", sfxmake("info", exe).stdout.decode())


class NameCodePage(ScratchCase):
    """Names a Windows archiver stored unflagged in the OEM code page of its
    system: read in the code page the locale's language implies, as the
    publisher's own system wrote them."""

    JAPANESE = ["日本語/説明書.txt".encode("cp932"), "データ.bin".encode("cp932")]
    # Bytes that are text in every code page below, two characters or one.
    NEUTRAL = [b"\xb0\xa1\xb0\xa1.txt"]

    def locale_env(self, **variables):
        env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_CTYPE", "LANG")}
        env.update(variables)
        return env

    def built(self, stored, *args, **variables):
        """The names the finished file stores (those of `stored`, then an
        ASCII one and one of a Unix maker), and the notes sfxmake printed."""
        z, exe = self.p("names.zip"), self.p("names.exe")
        write_zip(z, [entry(n, b"data", host=HOST_NTFS) for n in stored] +
                  [entry("ascii.txt", b"a", host=HOST_NTFS), entry("unix-\xc3\xa9.txt".encode("latin-1"),
                                                                   host=HOST_UNIX)])
        r = build("-o", exe, *args, z, env=self.locale_env(**variables))
        self.assertEqual(r.returncode, 0, r.stderr)
        names = [cname for _, _, _, cname, _, _ in records(read(exe))]
        if not args:  # (--name-codepage reads the Unix maker's name too)
            self.assertEqual(names[len(stored):], [b"ascii.txt", "unix-\xe9.txt".encode()])
        return names[:len(stored)], r.stderr.decode()

    def note(self, codepage, source):
        return (f"sfxmake build: note: {self.p('names.zip')}: names not marked UTF-8 are read in code page "
                f"{codepage}, the OEM code page of {source}; --name-codepage N reads them in code page N\n")

    def test_japanese_names_by_the_locale(self):
        names, notes = self.built(self.JAPANESE, LANG="ja_JP.UTF-8")
        self.assertEqual(names, ["日本語/説明書.txt".encode(), "データ.bin".encode()])
        self.assertEqual(notes, self.note(932, "the locale ja_JP.UTF-8 (LANG)"))
        # In the C locale as before: code page 437.
        names, notes = self.built(self.JAPANESE, LANG="C")
        self.assertEqual(names, [n.decode("cp437").encode() for n in self.JAPANESE])
        self.assertEqual(notes, self.note(437, "the locale C (LANG)"))
        # --name-codepage decides.
        names, notes = self.built(self.JAPANESE, "--name-codepage", "866", LANG="ja_JP.UTF-8")
        self.assertEqual(names, [n.decode("cp866").encode() for n in self.JAPANESE])
        self.assertEqual(notes, f"sfxmake build: note: {self.p('names.zip')}: names not marked UTF-8 are read in "
                                "code page 866 (--name-codepage)\n")

    def test_locale_decides_the_code_page(self):
        cases = [({}, 437, "no locale set"),
                 ({"LANG": "en_US.UTF-8"}, 437, "the locale en_US.UTF-8 (LANG)"),
                 ({"LANG": "POSIX"}, 437, "the locale POSIX (LANG)"),
                 ({"LANG": "ja_JP.UTF-8", "LC_ALL": "ru_RU.KOI8-R"}, 866, "the locale ru_RU.KOI8-R (LC_ALL)"),
                 ({"LANG": "ja_JP.UTF-8", "LC_CTYPE": "el_GR"}, 737, "the locale el_GR (LC_CTYPE)"),
                 ({"LANG": "de_DE@euro"}, 850, "the locale de_DE@euro (LANG)"),
                 ({"LANG": "en_GB.UTF-8"}, 850, "the locale en_GB.UTF-8 (LANG)"),
                 ({"LANG": "pl_PL.UTF-8"}, 852, "the locale pl_PL.UTF-8 (LANG)"),
                 ({"LANG": "tr_TR.UTF-8"}, 857, "the locale tr_TR.UTF-8 (LANG)"),
                 ({"LANG": "he_IL.UTF-8"}, 862, "the locale he_IL.UTF-8 (LANG)"),
                 ({"LANG": "lt_LT.UTF-8"}, 775, "the locale lt_LT.UTF-8 (LANG)"),
                 ({"LANG": "th_TH.UTF-8"}, 874, "the locale th_TH.UTF-8 (LANG)"),
                 ({"LANG": "vi_VN"}, 1258, "the locale vi_VN (LANG)"),
                 ({"LANG": "ko_KR.UTF-8"}, 949, "the locale ko_KR.UTF-8 (LANG)"),
                 ({"LANG": "zh_TW.Big5"}, 950, "the locale zh_TW.Big5 (LANG)"),
                 ({"LANG": "zh_CN.GB18030"}, 936, "the locale zh_CN.GB18030 (LANG)")]
        for variables, codepage, source in cases:
            with self.subTest(**variables):
                names, notes = self.built(self.NEUTRAL, **variables)
                self.assertEqual(names, [n.decode(f"cp{codepage}").encode() for n in self.NEUTRAL])
                self.assertEqual(notes, self.note(codepage, source))

    def test_a_locale_whose_code_page_this_system_lacks_falls_back_to_437(self):
        names, notes = self.built(self.NEUTRAL, LANG="ar_EG.UTF-8")
        self.assertEqual(names, [n.decode("cp437").encode() for n in self.NEUTRAL])
        self.assertEqual(notes, self.note(437, "the locale ar_EG.UTF-8 (LANG), in place of its code page 720, "
                                               "which this system cannot convert"))

    def test_no_note_without_such_a_name(self):
        z, exe = self.p("plain.zip"), self.p("plain.exe")
        write_zip(z, [entry("ascii.txt", b"a", host=HOST_NTFS), entry("é.txt", b"b", host=HOST_NTFS, flags=0x800)])
        r = build("-o", exe, z, env=self.locale_env(LANG="ja_JP.UTF-8"))
        self.assertEqual((r.returncode, r.stderr), (0, b""))


if __name__ == "__main__":
    unittest.main()
