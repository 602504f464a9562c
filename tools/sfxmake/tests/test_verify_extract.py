#!/usr/bin/env python3
"""sfxmake verify and extract on finished files made from real archives.

Every reference tool packs the same tree; sfxmake build turns each archive
into a finished file; verify must pass, and extract must give exactly the
tree that unzip extracts from the same archive (bytes, folders, times to the
2-second DOS resolution). Damage and passwords end with the extractor's own
message and a non-zero exit code.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import io
import os
import random
import shutil
import struct
import subprocess
import time
import unittest
import zipfile
import zlib

from common import PLAIN, SFXMAKE, STUB, ScratchCase, message, read, run

# DOS times are local times: every tool here runs in a zone away from UTC,
# with summer time in force on the fixture's dates.
os.environ["TZ"] = "America/New_York"
time.tzset()

# An odd second, so that tools which round the DOS time up and those which
# cut it down both show.
FIXTURE_TIME = time.mktime((2019, 7, 15, 13, 45, 27, 0, 0, -1))

MSG_BAD_PASSWORD = message("IDS_BAD_PASSWORD")
MSG_NO_PASSWORD = message("IDS_NO_PASSWORD")
MSG_DAMAGED = message("IDS_DAMAGED")
MSG_HEADER_CORRUPT = PLAIN["HeaderCorruptText"]


def make_tree(root):
    """Empty files, empty and nested folders, names with blanks, files around
    the 32 KiB window, and a few MiB of text and noise."""
    rnd = random.Random(7)
    files = {
        "empty.txt": b"",
        "a/hello world.txt": b"hello, world\r\n" * 3,
        "a/b/deep empty": b"",
        "a/b/win32767.bin": bytes((i * 7 + i // 251) & 0xFF for i in range(32767)),
        "a/b/win32768.bin": rnd.randbytes(32768),
        "a/b/win32769.txt": b"".join(b"%05d window\n" % i for i in range(32769 // 12 + 1))[:32769],
        "a/b/c/big file.dat": rnd.randbytes(1 << 20) + b"".join(
            b"line %d of the text, some words repeat\n" % (i % 997) for i in range(70000)),
        "top level.log": b"".join(b"%d %s\n" % (i, b"x" * (i % 50)) for i in range(20000)),
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for folder in ("empty folder", "a/b/c/empty inside"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for dirpath, dirnames, filenames in os.walk(root):
        for n in filenames:
            os.utime(os.path.join(dirpath, n), (FIXTURE_TIME, FIXTURE_TIME))
    return files


def top_level(root):
    return sorted(os.listdir(root))


class Unseekable(io.RawIOBase):
    """A write-only stream: zipfile then writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def python_zip(tree, out, method, seekable=True):
    def fill(zf):
        for dirpath, dirnames, filenames in sorted(os.walk(tree)):
            rel = os.path.relpath(dirpath, tree)
            if rel != ".":
                zf.write(dirpath, rel)
            for n in sorted(filenames):
                zf.write(os.path.join(dirpath, n), os.path.join(rel, n) if rel != "." else n)

    with open(out, "wb") as raw:
        target = raw if seekable else Unseekable(raw)
        with zipfile.ZipFile(target, "w", compression=method) as zf:
            fill(zf)


# name -> (how to make OUT from TREE, password)
def archive_makers():
    def tool(*args):
        return lambda tree, out: run([a.replace("OUT", out) for a in args], cwd=tree)

    def zip_to_stdout(tree, out):
        # Written to a pipe, zip cannot seek back: data descriptors follow the data.
        with open(out, "wb") as f:
            p = subprocess.run(["zip", "-q", "-r", "-", "."], cwd=tree, stdout=subprocess.PIPE, check=True)
            f.write(p.stdout)

    def bsdtar(tree, out):
        run(["bsdtar", "--format", "zip", "-cf", out, *top_level(tree)], cwd=tree)

    return {
        "zip": (tool("zip", "-q", "-r", "OUT", "."), None),
        "zip-0": (tool("zip", "-q", "-r", "-0", "OUT", "."), None),
        "zip-9": (tool("zip", "-q", "-r", "-9", "OUT", "."), None),
        "zip-P": (tool("zip", "-q", "-r", "-P", "pw", "OUT", "."), "pw"),
        "zip-stdout": (zip_to_stdout, None),
        "7zz-mx1": (tool("7zz", "a", "-bd", "-tzip", "-mx=1", "OUT", "."), None),
        "7zz-mx9": (tool("7zz", "a", "-bd", "-tzip", "-mx=9", "OUT", "."), None),
        "7zz-zipcrypto": (tool("7zz", "a", "-bd", "-tzip", "-mem=ZipCrypto", "-ppw", "OUT", "."), "pw"),
        "python-stored": (lambda t, o: python_zip(t, o, zipfile.ZIP_STORED), None),
        "python-deflated": (lambda t, o: python_zip(t, o, zipfile.ZIP_DEFLATED), None),
        "python-unseekable": (lambda t, o: python_zip(t, o, zipfile.ZIP_DEFLATED, seekable=False), None),
        "bsdtar": (bsdtar, None),
        "jar": (tool("jar", "cf", "OUT", "."), None),
    }


def snapshot(root):
    """relative path -> ("dir",) or ("file", bytes, mtime)."""
    seen = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        if rel != ".":
            seen[rel] = ("dir",)
        for n in filenames:
            p = os.path.join(dirpath, n)
            seen[os.path.normpath(os.path.join(rel, n))] = ("file", read(p), int(os.stat(p).st_mtime))
    return seen


class Work(ScratchCase):
    prefix = "verify-"
    make_tree = staticmethod(make_tree)

    def finished(self, maker="zip", name="out"):
        make, pwd = archive_makers()[maker]
        archive = self.p(name + ".zip")
        make(self.tree, archive)
        exe = self.p(name + ".exe")
        run([SFXMAKE, "build", "--stub", STUB, "-o", exe, archive])
        return archive, exe, pwd

    def sfx(self, *args, cwd=None):
        return run([SFXMAKE, *args], cwd=cwd, check=False)

    def assert_fails_with(self, r, message):
        err = r.stderr.decode(errors="replace")
        self.assertEqual(r.returncode, 1, err)
        self.assertIn(message, err)


def passes_header_check(exe, password):
    """Whether password passes the traditional encryption's one-byte check
    on the first encrypted entry of a finished file, as the extractor does
    it: the 12-byte header decrypted, its last byte against the CRC-32's
    high byte (the time's high byte for an entry with a data descriptor)."""
    data = read(exe)
    with zipfile.ZipFile(exe) as z:
        first = min((i for i in z.infolist() if i.flag_bits & 1), key=lambda i: i.header_offset)
    at = first.header_offset
    flags, mod_time, crc = struct.unpack_from("<H2xH2xI", data, at + 6)
    name_len, extra_len = struct.unpack_from("<HH", data, at + 26)
    head = data[at + 30 + name_len + extra_len:][:12]
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(c):
        keys[0] = zlib.crc32(bytes([c]), keys[0] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = zlib.crc32(bytes([keys[1] >> 24]), keys[2] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    for c in password.encode():
        update(c)
    plain = 0
    for b in head:
        t = (keys[2] | 2) & 0xFFFF
        plain = b ^ ((t * (t ^ 1)) >> 8) & 0xFF
        update(plain)
    return plain == ((mod_time >> 8) if flags & 8 else (crc >> 24))


def wrong_password(exe):
    """A wrong password that the one-byte check refuses: one in 256 passes
    it (and then unpacks as damaged data), and 7-Zip's encryption header is
    random on every run."""
    return next(p for p in (f"wrong{n}" for n in range(1000)) if not passes_header_check(exe, p))


class RealArchives(Work):
    def test_every_tool_extracts_like_unzip(self):
        for maker in archive_makers():
            with self.subTest(maker=maker):
                archive, exe, pwd = self.finished(maker, maker)
                pw = ["--password", pwd] if pwd else []
                r = self.sfx("verify", exe, *pw)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))

                ours, theirs = self.p(maker + "-ours"), self.p(maker + "-unzip")
                r = self.sfx("extract", exe, ours, *pw)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                run(["unzip", "-qq", *(["-P", pwd] if pwd else []), archive, "-d", theirs])

                a, b = snapshot(ours), snapshot(theirs)
                self.assertEqual(sorted(a), sorted(b))
                for path in a:
                    self.assertEqual(a[path][:2], b[path][:2], path)
                    if a[path][0] == "file":
                        # The exact time of an extra field when there is
                        # one (Info-ZIP's and bsdtar's extended timestamp,
                        # to the second, which the DOS time's even seconds
                        # miss), else the DOS time: unzip's, to the second.
                        self.assertEqual(a[path][2], b[path][2], path)
                # And the tree is the one that was packed. 7-Zip converts the
                # times with the offset in force now rather than the one of
                # the file's date, so its DOS times can be an hour off; unzip
                # reads them the same way as we do.
                for name, data in self.files.items():
                    self.assertEqual(read(os.path.join(ours, name)), data, name)
                    if not maker.startswith("7zz"):
                        mtime = os.stat(os.path.join(ours, name)).st_mtime
                        self.assertLessEqual(abs(mtime - FIXTURE_TIME), 1, name)
                shutil.rmtree(ours)
                shutil.rmtree(theirs)


class Damage(Work):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_damaged_files_fail_with_the_extractors_message(self):
        archive, exe, _ = self.finished("zip-0")
        good = read(exe)
        text = self.files["a/hello world.txt"]
        at = good.find(text)
        self.assertGreater(at, 0)
        flipped = bytearray(good)
        flipped[at + 20] ^= 0x40
        crc = "%08x" % zlib.crc32(text)
        unpacked = bytearray(text)
        unpacked[20] ^= 0x40
        bad = self.p("bad.exe")
        first = int(run([SFXMAKE, "info", exe]).stdout.decode().split("firstRecordOffset: ")[1].split()[0])
        stub = bytearray(good)
        stub[first // 2] ^= 0x01
        cases = [
            ("flipped data byte", bytes(flipped),
             message("IDS_BAD_CRC", "a\\hello world.txt", "%08x" % zlib.crc32(unpacked), crc)),
            ("flipped stub byte", bytes(stub), MSG_HEADER_CORRUPT),
            ("cut in the middle", good[:len(good) // 2], MSG_DAMAGED),
            ("end record cut short", good[:-10], message("IDS_READ_ERROR", bad) + " <7>"),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                with open(bad, "wb") as f:
                    f.write(data)
                self.assert_fails_with(self.sfx("verify", bad), expected)
                out = self.p("out-" + what.replace(" ", "-"))
                self.assert_fails_with(self.sfx("extract", bad, out), expected)

    def test_undecodable_data_names_the_entry(self):
        # A deflated entry whose stream begins with a block of the reserved
        # type: the decoder refuses it, and the message says so, not "Bad CRC".
        archive, exe, _ = self.finished("zip-9")
        data = bytearray(read(exe))
        name = b"a/b/win32769.txt"
        at = data.index(name) - 30
        self.assertEqual(data[at:at + 4], b"PK\x03\x04")
        self.assertEqual(int.from_bytes(data[at + 8:at + 10], "little"), 8)
        start = at + 30 + len(name) + int.from_bytes(data[at + 28:at + 30], "little")
        data[start] = 0x07
        bad = self.p("bad.exe")
        with open(bad, "wb") as f:
            f.write(data)
        expected = message("IDS_BAD_DATA", "a\\b\\win32769.txt")
        self.assert_fails_with(self.sfx("verify", bad), expected)
        out = self.p("out")
        self.assert_fails_with(self.sfx("extract", bad, out), expected)
        # The cut file is removed; the files before it stay.
        self.assertFalse(os.path.exists(os.path.join(out, "a", "b", "win32769.txt")))
        with zipfile.ZipFile(archive) as z:
            names = [i.filename for i in z.infolist()]
        before = [n for n in names[:names.index(name.decode())] if not n.endswith("/")]
        self.assertTrue(before)
        for n in before:
            self.assertEqual(read(os.path.join(out, n)), self.files[n], n)

    def test_not_a_self_extractor(self):
        archive, _, _ = self.finished("zip")
        r = self.sfx("verify", archive)
        self.assertEqual(r.returncode, 1)
        self.assertIn("not a Korvel self-extractor", r.stderr.decode())
        r = self.sfx("verify", self.p("missing.exe"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("missing.exe", r.stderr.decode())


class Passwords(Work):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_password_outcomes(self):
        for maker in ("zip-P", "7zz-zipcrypto"):
            _, exe, pwd = self.finished(maker, maker)
            wrong = wrong_password(exe)
            for args, expected in ((["--password", wrong], MSG_BAD_PASSWORD), ([], MSG_NO_PASSWORD)):
                with self.subTest(maker=maker, args=args):
                    self.assert_fails_with(self.sfx("verify", exe, *args), expected)
                    out = self.p("out")
                    self.assert_fails_with(self.sfx("extract", exe, out, *args), expected)
                    # Nothing of an encrypted file was written.
                    for dirpath, _, filenames in os.walk(out):
                        self.assertEqual(filenames, [], dirpath)
                    shutil.rmtree(out, ignore_errors=True)
            self.assertEqual(self.sfx("verify", exe, f"--password={pwd}").returncode, 0)

    def test_aes_archives(self):
        # 7-Zip's and bsdtar's AES entries (AE-2 and AE-1, 128 and 256 bits,
        # stored and Deflate inside, bsdtar's with data descriptors) are
        # kept by build and unpack through the extractor's core with the
        # password; 7-Zip still reads the finished file.
        def tool(*args):
            return lambda out: run([a.replace("OUT", out) for a in args], cwd=self.tree)

        makers = {
            "7zz-aes256": tool("7zz", "a", "-bd", "-tzip", "-mem=AES256", "-ppw", "OUT", "."),
            "7zz-aes128-stored": tool("7zz", "a", "-bd", "-tzip", "-mx=0", "-mem=AES128", "-ppw", "OUT", "."),
            "bsdtar-aes256": tool("bsdtar", "--format", "zip", "--options", "zip:encryption=aes256",
                                  "--passphrase", "pw", "-cf", "OUT", *top_level(self.tree)),
        }
        for maker, make in makers.items():
            with self.subTest(maker=maker):
                archive, exe = self.p(maker + ".zip"), self.p(maker + ".exe")
                make(archive)
                with zipfile.ZipFile(archive) as z:
                    self.assertIn(99, {i.compress_type for i in z.infolist()})
                run([SFXMAKE, "build", "--stub", STUB, "-o", exe, archive])
                r = self.sfx("verify", exe, "--password", "pw")
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertIn(b"every CRC-32 matches, every AES authentication code too\n", r.stdout)
                out = self.p(maker + "-out")
                r = self.sfx("extract", exe, out, "--password=pw")
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                for name, data in self.files.items():
                    self.assertEqual(read(os.path.join(out, name)), data, name)
                self.assertEqual(run(["7zz", "t", "-ppw", exe]).returncode, 0)
                for args, expected in ((["--password", "pW"], MSG_BAD_PASSWORD), ([], MSG_NO_PASSWORD)):
                    self.assert_fails_with(self.sfx("verify", exe, *args), expected)
                # One changed byte of encrypted data inside the big file: its
                # authentication code fails, whatever the CRC-32 says.
                data = bytearray(read(exe))
                at = data.index(b"big file.dat") + 200
                data[at] ^= 0x01
                bad = self.p(maker + "-bad.exe")
                with open(bad, "wb") as f:
                    f.write(data)
                expected = message("IDS_BAD_DATA", "a\\b\\c\\big file.dat")
                self.assert_fails_with(self.sfx("verify", bad, "--password", "pw"), expected)
                bad_out = self.p(maker + "-bad-out")
                self.assert_fails_with(self.sfx("extract", bad, bad_out, "--password", "pw"), expected)
                self.assertFalse(os.path.exists(os.path.join(bad_out, "a", "b", "c", "big file.dat")))

    def test_aes_password_is_its_utf8(self):
        # An AES archive whose keys come from the UTF-8 of a non-ASCII
        # password (7-Zip opens it with that text; 7-Zip itself refuses to
        # write a ZIP with such a password) unpacks with the same text.
        password = "pässwörd 日本 \U0001F511"
        archive, exe = self.p("utf8.zip"), self.p("utf8.exe")
        run(["bsdtar", "--format", "zip", "--options", "zip:encryption=aes256", "--passphrase", password,
             "-cf", archive, "top level.log"], cwd=self.tree)
        self.assertEqual(run(["7zz", "t", "-p" + password, archive]).returncode, 0)
        run([SFXMAKE, "build", "--stub", STUB, "-o", exe, archive])
        out = self.p("out")
        r = self.sfx("extract", exe, out, "--password", password)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual(read(os.path.join(out, "top level.log")), self.files["top level.log"])
        self.assert_fails_with(self.sfx("verify", exe, "--password", "passwörd 日本 \U0001F511"), MSG_BAD_PASSWORD)
        # The same archive with its records beside the extractor or on a
        # spanned set's disks: verify and extract read the password by the
        # same rule, found in the .ZIP or on the last disk.
        volume = os.path.getsize(STUB) + 3000
        layouts = [("beside", ["--beside", "-o", self.p("pair.exe")], self.p("pair.exe")),
                   ("spanned", ["--spanned", "--volume-size", volume, "-o", self.p("set")],
                    self.p("set/disk1/SETUP.EXE")),
                   ("exe volumes", ["--spanned", "--exe-volumes", "--volume-size", volume, "-o", self.p("exeset")],
                    self.p("exeset/disk1/SETUP.EXE"))]
        for label, args, built in layouts:
            with self.subTest(label):
                run([SFXMAKE, "build", "--stub", STUB, *[str(a) for a in args], archive])
                r = self.sfx("verify", built, "--password", password)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertIn(b"every CRC-32 matches, every AES authentication code too", r.stdout)
                out = self.p("out " + label)
                r = self.sfx("extract", built, out, "--password", password)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertEqual(read(os.path.join(out, "top level.log")), self.files["top level.log"])

    def test_passwords_the_extractor_cannot_take(self):
        # For the traditional encryption the password box reads up to 254
        # characters and hands over printable ASCII as the same bytes in every
        # code page; any other password is refused by build, and by verify
        # and extract of such a file with the same reason. (AES: test_aes.py.)
        src = self.p("src")
        os.mkdir(src)
        with open(os.path.join(src, "secret.txt"), "wb") as f:
            f.write(b"behind a password\r\n")
        longest = "~ " * 127
        self.assertEqual(len(longest), 254)
        exe = self.p("longest.exe")
        zipcrypto = ["--encryption", "zipcrypto"]
        run([SFXMAKE, "build", "--stub", STUB, "-o", exe, "--password", longest, *zipcrypto, src])
        self.assertEqual(self.sfx("verify", exe, "--password", longest).returncode, 0)

        not_ascii = ("; the extractor's password box passes on only printable ASCII (space to '~') "
                     "as the bytes it was encrypted with, so this password could never be entered")
        too_long = (" characters long; the extractor's password box reads at most 254, "
                    "so this password could never be entered")
        cases = [
            ("x" * 255, "--password is 255" + too_long),
            (longest + "longer", "--password is 260" + too_long),
            ("pässwörd", '--password holds "ä" (U+00E4)' + not_ascii),
            ("open 日本", '--password holds "日" (U+65E5)' + not_ascii),
            ("tab\tstop", "--password holds a control character (0x09)" + not_ascii),
            ("rub\x7fout", "--password holds a control character (0x7F)" + not_ascii),
            (b"latin-1 \xe4", "--password holds the byte 0xE4" + not_ascii),
        ]
        for password, message in cases:
            with self.subTest(password=password):
                refused = self.p("refused.exe")
                r = self.sfx("build", "--stub", STUB, "-o", refused, "--password", password, *zipcrypto, src)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), f"sfxmake build: error: {message}\n")
                self.assertFalse(os.path.exists(refused))
                for command in (["verify", exe], ["extract", exe, self.p("out")]):
                    r = self.sfx(*command, "--password", password)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr.decode(), f"sfxmake {command[0]}: error: {message}\n")
                self.assertFalse(os.path.exists(self.p("out")))


class Beside(Work):
    """The archive beside the extractor: build --beside writes SETUP.EXE with
    the extractor alone and SETUP.ZIP, a plain archive, in the same folder;
    verify, extract and info read the pair."""

    def test_pair_builds_verifies_and_extracts(self):
        # The .ZIP takes the name the extractor forms: the last extension
        # replaced, whatever its case.
        for name, zip_name in (("SETUP.EXE", "SETUP.ZIP"), ("setup.v2.exe", "setup.v2.ZIP")):
            with self.subTest(name=name):
                folder = self.p(name + "-pair")
                os.mkdir(folder)
                exe, zip_path = os.path.join(folder, name), os.path.join(folder, zip_name)
                r = run([SFXMAKE, "build", "--stub", STUB, "--beside", "-o", exe, self.tree])
                self.assertEqual(sorted(os.listdir(folder)), sorted([name, zip_name]))
                self.assertIn(("; the archive beside it: %s, %d bytes\n" % (zip_path, os.path.getsize(zip_path))).encode(),
                              r.stdout)
                # The archive is a plain .zip; the extractor file holds none of it.
                with zipfile.ZipFile(zip_path) as z:
                    self.assertIsNone(z.testzip())
                    self.assertEqual(sorted(i.filename for i in z.infolist() if not i.is_dir()), sorted(self.files))
                self.assertNotIn(b"PK\x03\x04", read(exe))
                self.assertLess(os.path.getsize(exe), 128 * 1024)

                r = self.sfx("verify", exe)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"%d file(s) verified" % len(self.files), r.stdout)
                out = os.path.join(folder + "-out")
                r = self.sfx("extract", exe, out)
                self.assertEqual(r.returncode, 0, r.stderr)
                for rel, data in self.files.items():
                    self.assertEqual(read(os.path.join(out, rel)), data, rel)
                info = self.sfx("info", exe)
                self.assertEqual(info.returncode, 0, info.stderr)
                self.assertIn(("archive: beside, in %s\n" % zip_path).encode(), info.stdout)
                self.assertIn(b"SFX_ARCHIVE_BESIDE", info.stdout)
                # One volume: a slot for each MiB begun (and for the empty
                # piece behind the last, where the .ZIP ends on a MiB's end).
                slots = os.path.getsize(zip_path) // (1 << 20) + 1
                self.assertRegex(info.stdout, rb"\ndigestsOffset: \d+ \(SHA-256 of every 1024 KiB: 1 volume\(s\), "
                                 + b"%d slot\\(s\\) each\\)\n" % slots)

    def test_extractor_without_its_archive(self):
        folder = self.p("alone")
        os.mkdir(folder)
        exe = os.path.join(folder, "SETUP.EXE")
        run([SFXMAKE, "build", "--stub", STUB, "--beside", "-o", exe, self.tree])
        # Copied without its .ZIP: the start fails and names the file it wants.
        os.mkdir(self.p("copy"))
        copy = self.p("copy", "SETUP.EXE")
        shutil.copy(exe, copy)
        missing = message("IDS_ARCHIVE_MISSING", self.p("copy", "SETUP.ZIP"))
        self.assert_fails_with(self.sfx("verify", copy), missing)
        # A .ZIP cut short fails the start-up check of its end record.
        data = read(os.path.join(folder, "SETUP.ZIP"))
        with open(self.p("copy", "SETUP.ZIP"), "wb") as f:
            f.write(data[:-40])
        self.assert_fails_with(self.sfx("verify", copy), MSG_DAMAGED)

    def test_records_in_the_zip_are_compared(self):
        # The extractor walks the .ZIP's local headers, other tools show its
        # central directory: a .ZIP on which they differ does not pass.
        folder = self.p("pair")
        os.mkdir(folder)
        exe = os.path.join(folder, "SETUP.EXE")
        run([SFXMAKE, "build", "--stub", STUB, "--beside", "-o", exe, self.tree])
        zip_path = os.path.join(folder, "SETUP.ZIP")
        data = bytearray(read(zip_path))
        at = data.rfind(b"top level.log")  # the central record's name
        data[at:at + 3] = b"TOP"
        with open(zip_path, "wb") as f:
            f.write(bytes(data))
        self.assert_fails_with(self.sfx("verify", exe),
                               f"sfxmake verify: error: {zip_path}: entry \"TOP level.log\": local header and "
                               "central directory disagree: name \"top level.log\" in the local header, "
                               "\"TOP level.log\" in the central directory")

    def test_a_zip_other_than_the_one_built_is_refused(self):
        # The extractor records a digest of every MiB of its .ZIP: another
        # archive written to end where the built one did (its end record
        # where start-up looks for it), or the built one with one byte
        # changed in any piece, appended to or cut at a piece's end, is
        # refused before anything is written.
        folder = self.p("pair")
        os.mkdir(folder)
        exe, zip_path = os.path.join(folder, "SETUP.EXE"), os.path.join(folder, "SETUP.ZIP")
        big = random.Random(7).randbytes(2_500_000)
        os.mkdir(self.p("in"))
        with open(self.p("in", "big.bin"), "wb") as f:
            f.write(big)
        run([SFXMAKE, "build", "--stub", STUB, "--beside", "-o", exe, self.p("in")])
        built = read(zip_path)
        other = io.BytesIO()
        with zipfile.ZipFile(other, "w", zipfile.ZIP_STORED) as z:
            # Local header, central record (30 + 46 bytes and the name twice)
            # and the 22-byte end record around the data.
            z.writestr("setup.exe", b"M" * (len(built) - 30 - 46 - 2 * len("setup.exe") - 22))
        other = other.getvalue()
        self.assertEqual(len(other), len(built))
        changed = {
            "another archive": other,
            "a byte in the first piece": built[:100] + b"\xff" + built[101:],
            "a byte in the last piece": built[:2_400_000] + bytes([built[2_400_000] ^ 1]) + built[2_400_001:],
            "bytes appended": built + b"\0" * 8,
        }
        refused = message("IDS_ARCHIVE_CHANGED")
        for what, data in changed.items():
            with self.subTest(what):
                with open(zip_path, "wb") as f:
                    f.write(data)
                self.assert_fails_with(self.sfx("verify", exe), refused)
                out = self.p("out-" + what.replace(" ", "-"))
                self.assert_fails_with(self.sfx("extract", exe, out), refused)
                self.assertEqual(os.listdir(out), [])
        with open(zip_path, "wb") as f:
            f.write(built)
        self.assertEqual(self.sfx("verify", exe).returncode, 0)

    def test_beside_is_not_for_spanned_sets(self):
        r = self.sfx("build", "--stub", STUB, "--beside", "--spanned", "--volume-size", "100000", "-o",
                     self.p("set"), self.tree)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"--beside writes one folder's pair; a spanned set has disks of its own", r.stderr)
        self.assertFalse(os.path.exists(self.p("set")))


class Folders(Work):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_verify_writes_nothing(self):
        _, exe, _ = self.finished("zip")
        cwd = self.p("cwd")
        os.mkdir(cwd)
        r = self.sfx("verify", exe, cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"%d file(s) verified" % len(self.files), r.stdout)
        self.assertEqual(os.listdir(cwd), [])

    def test_existing_files_kept_unless_overwrite(self):
        _, exe, _ = self.finished("zip")
        out = self.p("new", "nested", "out")
        self.assertEqual(self.sfx("extract", exe, out).returncode, 0)
        changed = os.path.join(out, "a", "hello world.txt")
        with open(changed, "wb") as f:
            f.write(b"mine")
        r = self.sfx("extract", exe, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(changed), b"mine")
        self.assertIn(b'kept existing "a\\hello world.txt"', r.stderr)
        r = self.sfx("extract", exe, out, "--overwrite")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(changed), self.files["a/hello world.txt"])
        self.assertNotIn(b"kept", r.stderr)

    def test_path_longer_than_the_extractor_holds(self):
        _, exe, _ = self.finished("zip")
        deep = self.p(*["folder with a rather long name %02d" % i for i in range(9)])
        os.makedirs(deep)
        far = os.path.join(deep, "out.exe")
        self.assertGreater(len(far), 300)
        shutil.copy(exe, far)
        r = self.sfx("verify", far)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = self.p("long")
        r = self.sfx("extract", far, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(os.path.join(out, "a", "b", "c", "big file.dat")), self.files["a/b/c/big file.dat"])

    def test_usage(self):
        for args in (["verify"], ["extract", "x.exe"], ["verify", "x.exe", "--overwrite"], ["extract", "--bogus"]):
            with self.subTest(args=args):
                self.assertEqual(self.sfx(*args).returncode, 2)


if __name__ == "__main__":
    unittest.main()
