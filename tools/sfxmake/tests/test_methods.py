#!/usr/bin/env python3
"""sfxmake build on archives whose entries use methods the extractor does not
read: the ones it can decode become Deflate (or stored), the others are
refused by name; a finished file that its own verify would reject is never
written; a folder build keeps every file's exact modification time.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import os
import random
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

from common import STUB, WORKDIR, message, read, run, sfxmake, tree_of, write
from hand_zip import entry, write_zip

# What ends every refusal of a method.
METHODS_READ = ("; the extractor reads only stored (0) and Deflate (8) entries, and sfxmake converts only "
                "Deflate64, BZip2, LZMA, Zstandard and XZ")


def make_tree(root):
    """Data that needs Deflate64's reach: a random block repeated at a
    distance beyond 32 KiB and runs longer than 258 bytes; an empty file, a
    folder and a name beyond ASCII."""
    rnd = random.Random(11)
    block = rnd.randbytes(40000)
    files = {
        "long reach.bin": block + block + bytes(70000) + rnd.randbytes(3000) * 3,
        "empty.txt": b"",
        "sub/grüße.txt": b"".join(b"%d gr\xc3\xbc\xc3\x9fe\n" % i for i in range(3000)),
        "sub/deeper/small.txt": b"small\n",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, data)
    return files


def local_and_central(data):
    """Offsets of every local header and central record, in order."""
    end = data.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", data, end + 10)
    at, = struct.unpack_from("<I", data, end + 16)
    central = []
    for _ in range(count):
        central.append(at)
        n, e, c = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + n + e + c
    local = [struct.unpack_from("<I", data, c + 42)[0] for c in central]
    return local, central


def hand_written_zip(path, entries):
    """A ZIP archive written record by record (hand_zip): (name, method,
    flags, stored bytes, plain bytes) for each entry; a name beyond ASCII is
    UTF-8 and says so. For the methods no reference tool here writes into a
    ZIP archive."""
    write_zip(path, [entry(name, plain, flags=flags | (0 if name.isascii() else 0x800), method=method,
                           packed=packed) for name, method, flags, packed, plain in entries])


class FixedDeflate64:
    """A Deflate64 stream of one block with the fixed codes, written by hand
    so that it holds what 7-Zip's encoder never writes: length code 285 (3
    plus 16 extra bits) and distance codes 30 and 31 (14 extra bits)."""
    LENGTHS = [(257 + i, b, e) for i, (b, e) in enumerate(
        [(3, 0), (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0), (10, 0), (11, 1), (13, 1), (15, 1), (17, 1),
         (19, 2), (23, 2), (27, 2), (31, 2), (35, 3), (43, 3), (51, 3), (59, 3), (67, 4), (83, 4), (99, 4),
         (115, 4), (131, 5), (163, 5), (195, 5), (227, 5)])]
    DISTANCES = [(1, 0), (2, 0), (3, 0), (4, 0)] + [
        (b, e) for e in range(1, 15) for b in (2 ** (e + 1) + 1, 3 * 2 ** e + 1)]

    def __init__(self):
        self.bits, self.count, self.plain = 0, 0, bytearray()
        self.put(1, 1)  # the last block
        self.put(1, 2)  # fixed codes

    def put(self, value, n):
        self.bits |= value << self.count
        self.count += n

    def code(self, value, n):  # Huffman codes go most significant bit first
        self.put(int(format(value, f"0{n}b")[::-1], 2), n)

    def symbol(self, s):
        if s < 144:
            self.code(0x30 + s, 8)
        elif s < 256:
            self.code(0x190 + s - 144, 9)
        elif s < 280:
            self.code(s - 256, 7)
        else:
            self.code(0xC0 + s - 280, 8)

    def literals(self, data):
        for b in data:
            self.symbol(b)
        self.plain += data

    def match(self, length, distance):
        if length >= 258:
            self.symbol(285)
            self.put(length - 3, 16)
        else:
            sym, base, extra = max(c for c in self.LENGTHS if c[1] <= length)
            self.symbol(sym)
            self.put(length - base, extra)
        code = max(i for i, (b, e) in enumerate(self.DISTANCES) if b <= distance)
        base, extra = self.DISTANCES[code]
        self.code(code, 5)
        self.put(distance - base, extra)
        for _ in range(length):
            self.plain.append(self.plain[-distance])

    def finish(self):
        self.symbol(256)
        return self.bits.to_bytes((self.count + 7) // 8, "little"), bytes(self.plain)


def tool_output(cmd, data):
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout



class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sfxmake-methods-", dir=WORKDIR)
        self.tree = self.p("tree")
        self.files = make_tree(self.tree)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def p(self, *parts):
        return os.path.join(self.dir, *parts)

    def seven_zip(self, name, *options):
        out = self.p(name)
        run(["7zz", "a", "-tzip", "-bd", *options, out, "."], cwd=self.tree)
        return out

    def assert_refused(self, source, message):
        """build exits 1 with exactly this message and leaves no file."""
        exe = self.p("refused.exe")
        r = sfxmake("build", "--stub", STUB, "-o", exe, source, check=False)
        self.assertEqual((r.returncode, r.stderr.decode()), (1, f"sfxmake build: error: {message}\n"))
        self.assertFalse(os.path.exists(exe))
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("refused")], [])


class Conversion(Case):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def python_zip(self, name, method):
        out = self.p(name)
        with zipfile.ZipFile(out, "w", compression=method) as zf:
            for dirpath, dirnames, filenames in sorted(os.walk(self.tree)):
                for f in sorted(filenames):
                    zf.write(os.path.join(dirpath, f), os.path.relpath(os.path.join(dirpath, f), self.tree))
        return out

    def zstd_zip(self, name):
        """Zstandard entries (method 93) by the zstd tool, and one XZ entry
        (method 95) by the xz tool, beside a stored one."""
        out = self.p(name)
        entries = [(n, 93, 0, tool_output(["zstd", "-q", "-19", "-c"], d), d) for n, d in self.files.items()]
        big = self.files["long reach.bin"]
        entries.append(("again.xz.bin", 95, 0, tool_output(["xz", "-c", "-9"], big), big))
        entries.append(("stored.txt", 0, 0, b"stored as it is\n", b"stored as it is\n"))
        hand_written_zip(out, entries)
        return out

    def test_converted_entries(self):
        """Each archive builds; verify passes; extract gives 7-Zip's tree of
        the original byte for byte; the finished file holds only Deflate and
        stored entries, with 7-Zip's listing agreeing."""
        cases = [
            ("7-Zip Deflate64", lambda: self.seven_zip("d64.zip", "-mm=Deflate64", "-mx=9"), 9),
            ("7-Zip BZip2", lambda: self.seven_zip("bz2.zip", "-mm=BZip2"), 12),
            ("7-Zip LZMA", lambda: self.seven_zip("lzma.zip", "-mm=LZMA"), 14),
            ("7-Zip XZ", lambda: self.seven_zip("xz.zip", "-mm=XZ"), 95),
            ("Python bzip2", lambda: self.python_zip("py-bz2.zip", zipfile.ZIP_BZIP2), 12),
            ("Python LZMA", lambda: self.python_zip("py-lzma.zip", zipfile.ZIP_LZMA), 14),
            ("zstd and xz tools", lambda: self.zstd_zip("zstd.zip"), 93),
        ]
        for label, make, method in cases:
            with self.subTest(label):
                source = make()
                with zipfile.ZipFile(source) as z:
                    self.assertIn(method, {i.compress_type for i in z.infolist()})
                exe = self.p(label.replace(" ", "-") + ".exe")
                sfxmake("build", "--stub", STUB, "-o", exe, source)
                self.assertEqual(sfxmake("verify", exe).returncode, 0)
                ours, theirs = self.p(label, "ours"), self.p(label, "7zz")
                sfxmake("extract", exe, ours)
                run(["7zz", "x", "-bd", "-o" + theirs, source])
                # Names first: a difference in the bytes of large files is
                # too slow for the test framework to show.
                ours_tree, theirs_tree = tree_of(ours), tree_of(theirs)
                self.assertEqual(sorted(ours_tree), sorted(theirs_tree))
                self.assertTrue(ours_tree == theirs_tree, "the files' bytes differ")
                with zipfile.ZipFile(exe) as z:
                    self.assertEqual({i.compress_type for i in z.infolist()} - {0, 8}, set())
                listing = run(["7zz", "l", "-slt", "-tzip", exe]).stdout.decode()
                methods = {line.split(" = ")[1] for line in listing.splitlines() if line.startswith("Method = ")}
                self.assertLessEqual({m.split(":")[0] for m in methods}, {"Store", "Deflate"})

    def test_deflate64_codes_beyond_deflate(self):
        """Length code 285 and distance codes 30 and 31, as 7-Zip decodes
        them: build, extract and 7-Zip's extraction give the same bytes."""
        rnd = random.Random(5)
        s = FixedDeflate64()
        s.literals(rnd.randbytes(50000))
        s.match(65538, 49999)      # the longest length, distance code 31
        s.match(300, 40000)        # code 285 with a small length, distance code 30
        s.match(258, 32769)        # Deflate's longest length: code 285 here, not 258
        s.literals(b"end")
        s.match(20, 3)
        packed, plain = s.finish()
        source = self.p("hand.zip")
        hand_written_zip(source, [("hand.bin", 9, 0, packed, plain)])
        run(["7zz", "x", "-bd", "-o" + self.p("7zz"), source])
        self.assertEqual(read(self.p("7zz", "hand.bin")), plain)
        exe = self.p("hand.exe")
        sfxmake("build", "--stub", STUB, "-o", exe, source)
        sfxmake("extract", exe, self.p("ours"))
        self.assertEqual(read(self.p("ours", "hand.bin")), plain)

    def test_refusals(self):
        """Legacy methods by name; encrypted entries of a convertible method;
        data that does not decode, or decodes to something else."""
        plain = b"the plain text of the entry\n" * 40
        bz = tool_output(["bzip2", "-c"], plain)
        zs = tool_output(["zstd", "-q", "-c"], plain)
        xz = tool_output(["xz", "-c"], plain)
        damaged_bz = bz[:20] + bytes(b ^ 0x55 for b in bz[20:40]) + bz[40:]

        imploded, too_short, cut, too_long, xz_cut, bz_damaged = (
            self.p(n) for n in ("implode.zip", "short.zip", "cut.zip", "long.zip", "xzcut.zip", "bzdamage.zip"))
        hand_written_zip(imploded, [("ok.txt", 0, 0, b"ok", b"ok"), ("old.txt", 6, 0, b"\x00" * 10, plain)])
        hand_written_zip(too_short, [("b.txt", 12, 0, bz, plain + b"!")])
        hand_written_zip(cut, [("z.txt", 93, 0, zs[:-6], plain)])
        hand_written_zip(too_long, [("z.txt", 93, 0, zs, plain[:-1])])
        hand_written_zip(xz_cut, [("x.txt", 95, 0, xz[:len(xz) // 2], plain)])
        hand_written_zip(bz_damaged, [("b.txt", 12, 0, damaged_bz, plain)])
        ppmd = self.seven_zip("ppmd.zip", "-mm=PPMd")
        locked = self.seven_zip("locked.zip", "-mm=Deflate64", "-mem=ZipCrypto", "-psecret")
        # The first entry of the method in 7-Zip's order is the one refused.
        first = {}
        for path in (ppmd, locked):
            with zipfile.ZipFile(path) as z:
                first[path] = next(i.filename for i in z.infolist() if i.compress_type in (9, 98))

        cases = [
            (imploded, f'{imploded}: entry "old.txt" is compressed with Implode (method 6){METHODS_READ}'),
            (ppmd, f'{ppmd}: entry "{first[ppmd]}" is compressed with PPMd (method 98){METHODS_READ}'),
            (locked, f'{locked}: entry "{first[locked]}" is encrypted and compressed with Deflate64; sfxmake cannot '
                     "decrypt it to pack it again as Deflate, which the extractor needs (pack it with Deflate, or "
                     "unencrypted)"),
            (too_short, f'{too_short}: entry "b.txt": the data decodes to {len(plain)} bytes, not its declared '
                        f"{len(plain) + 1}"),
            (cut, f'{cut}: entry "z.txt": the Zstandard data is damaged: it ends before its stream does'),
            (too_long, f'{too_long}: entry "z.txt": the data decodes to more than its declared {len(plain) - 1} '
                       "bytes"),
            (xz_cut, f'{xz_cut}: entry "x.txt": the XZ data is damaged: it ends before its stream does'),
        ]
        for source, message in cases:
            with self.subTest(os.path.basename(source)):
                self.assert_refused(source, message)
        # A BZip2 block whose bytes were changed: the library's own check
        # catches it; the message names the entry and the method.
        r = sfxmake("build", "--stub", STUB, "-o", self.p("refused.exe"), bz_damaged, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.decode().startswith(
            f'sfxmake build: error: {bz_damaged}: entry "b.txt": the BZip2 data is damaged: '), r.stderr)

    def test_crc_checked_before_packing(self):
        """Right size, wrong CRC-32 in both records: refused with both values."""
        plain = b"checked before it is packed again\n" * 30
        source = self.p("crc.zip")
        hand_written_zip(source, [("c.txt", 95, 0, tool_output(["xz", "-c"], plain), plain)])
        data = bytearray(read(source))
        (local,), (central,) = local_and_central(data)
        good = zlib.crc32(plain)
        struct.pack_into("<I", data, local + 14, good ^ 0x80)
        struct.pack_into("<I", data, central + 16, good ^ 0x80)
        write(source, bytes(data))
        self.assert_refused(source, f'{source}: entry "c.txt": the decoded data does not match its CRC-32 '
                                    f"(0x{good:08X}, the archive says 0x{good ^ 0x80:08X})")


class BuildSelfCheck(Case):
    """What build writes passes its own verify, or is not written at all."""

    def test_unextractable_file_is_not_written(self):
        # A Deflate entry whose CRC-32 is wrong in both records alike: every
        # record check agrees, only decoding the data shows it.
        plain = b"the stored CRC-32 is off by one bit\n" * 20
        source = self.p("crc.zip")
        with zipfile.ZipFile(source, "w", zipfile.ZIP_DEFLATED) as zf:
            zf.writestr("fine.txt", b"fine\n")
            zf.writestr("wrong.txt", plain)
        data = bytearray(read(source))
        local, central = local_and_central(data)
        good = zlib.crc32(plain)
        struct.pack_into("<I", data, local[1] + 14, good ^ 1)
        struct.pack_into("<I", data, central[1] + 16, good ^ 1)
        write(source, bytes(data))
        for spanned in (False, True):
            with self.subTest(spanned=spanned):
                out = self.p("set" if spanned else "out.exe")
                # An older file of the name stays as it was.
                if not spanned:
                    write(out, b"old contents")
                extra = ["--spanned", "--volume-size", "1457664"] if spanned else []
                r = sfxmake("build", "--stub", STUB, "-o", out, *extra, source, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(),
                                 f"sfxmake build: error: {out} would not pass sfxmake verify, so it was not written: "
                                 + message("IDS_BAD_CRC", "wrong.txt", f"{good:08x}", f"{good ^ 1:08x}") + "\n")
                if spanned:
                    self.assertFalse(os.path.exists(out))
                else:
                    self.assertEqual(read(out), b"old contents")
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(["tree", "crc.zip"] + ([] if spanned else
                                                                                             ["out.exe"])))
                if not spanned:
                    os.remove(out)

    def test_build_and_verify_agree_on_bytes_behind_a_stream(self):
        """A Deflate stream that ends before its declared compressed size:
        whether the extractor steps over the bytes behind it or not, build
        writes the file exactly when verify then passes it."""
        plain = b"five bytes follow the end of this stream\n" * 30
        co = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = co.compress(plain) + co.flush() + b"\0" * 5
        source = self.p("tail.zip")
        hand_written_zip(source, [("tail.txt", 8, 0, packed, plain)])
        exe = self.p("tail.exe")
        build = sfxmake("build", "--stub", STUB, "-o", exe, source, check=False)
        if build.returncode == 0:
            self.assertEqual(sfxmake("verify", exe, check=False).returncode, 0)
        else:
            self.assertRegex(build.stderr.decode(), r"\Asfxmake build: error: " + re.escape(exe) +
                             r" would not pass sfxmake verify, so it was not written: \S[^\n]*\n\Z")
            self.assertFalse(os.path.exists(exe))

    def test_encrypted_zip_is_checked_without_its_data(self):
        """A .zip with encrypted entries builds (their password is not
        sfxmake's to know); the file then verifies with the password."""
        source = self.seven_zip("locked.zip", "-mm=Deflate", "-mem=ZipCrypto", "-psecret")
        exe = self.p("locked.exe")
        sfxmake("build", "--stub", STUB, "-o", exe, source)
        self.assertEqual(sfxmake("verify", "--password", "secret", exe).returncode, 0)


class ExactTimes(Case):
    def test_folder_build_keeps_exact_times(self):
        """Files and folders carry their modification time to 100 ns in the
        NTFS field of both records: 7-Zip lists it, unzip restores the odd
        second the DOS time cannot hold."""
        stamp = 1563198327 * 10**9 + 123456700  # 2019-07-15 13:45:27.1234567 UTC
        for dirpath, dirnames, filenames in os.walk(self.tree, topdown=False):
            for n in filenames + dirnames:
                os.utime(os.path.join(dirpath, n), ns=(stamp, stamp))
        exe = self.p("times.exe")
        sfxmake("build", "--stub", STUB, "-o", exe, self.tree)

        filetime = (stamp // 100) + 116444736000000000
        ntfs = struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, filetime, filetime, filetime)
        data = read(exe)
        local, central = local_and_central(data)
        self.assertEqual(len(local), len(self.files) + 2)  # and the folders sub/, sub/deeper/
        for lh, cr in zip(local, central):
            n, e = struct.unpack_from("<HH", data, lh + 26)
            self.assertTrue(data[lh + 30 + n:lh + 30 + n + e].startswith(ntfs))
            n, e = struct.unpack_from("<HH", data, cr + 28)
            self.assertTrue(data[cr + 46 + n:cr + 46 + n + e].startswith(ntfs))

        listing = run(["7zz", "l", "-slt", "-tzip", exe], env=dict(os.environ, TZ="UTC")).stdout.decode()
        modified = [line for line in listing.splitlines() if line.startswith("Modified = ")]
        self.assertEqual(modified, ["Modified = 2019-07-15 13:45:27.1234567"] * len(local))

        out = self.p("unzipped")
        run(["unzip", "-q", exe, "-d", out])
        for name in self.files:
            self.assertEqual(os.stat(os.path.join(out, name)).st_mtime, 1563198327, name)


if __name__ == "__main__":
    unittest.main()
