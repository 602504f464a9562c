#!/usr/bin/env python3
"""Archives past the classic ZIP limits: more than 65535 entries, an entry of
4 GiB or more, and the Zip64 archives of other tools taken as input; and a
folder within the limits, whose finished file holds no Zip64 record.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import hashlib
import io
import os
import random
import re
import shutil
import struct
import tempfile
import unittest
import zipfile

from common import SFXMAKE, STUB, WORKDIR, read, run, tree_of, write

SIG_ZIP64_END = struct.pack("<I", 0x06064B50)
SIG_ZIP64_LOCATOR = struct.pack("<I", 0x07064B50)


class Work(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zip64-", dir=WORKDIR)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def p(self, *parts):
        return os.path.join(self.dir, *parts)

    def build(self, source, exe):
        return run([SFXMAKE, "build", "-q", "--stub", STUB, "-o", exe, source])


def extra_blocks(extra):
    """The header ids of an extra field's blocks."""
    ids, at = [], 0
    while at + 4 <= len(extra):
        hid, size = struct.unpack_from("<HH", extra, at)
        ids.append(hid)
        at += 4 + size
    return ids


def zip64_records(raw):
    """Every record of an archive (its bytes) that is there only for Zip64:
    local and central 0x0001 blocks, the Zip64 end record and its locator."""
    found = []
    with zipfile.ZipFile(io.BytesIO(raw)) as z:
        for info in z.infolist():
            at = info.header_offset
            name_len, extra_len = struct.unpack_from("<HH", raw, at + 26)
            local = raw[at + 30 + name_len:at + 30 + name_len + extra_len]
            if 1 in extra_blocks(local):
                found.append("local 0x0001 of " + info.filename)
            if 1 in extra_blocks(info.extra):
                found.append("central 0x0001 of " + info.filename)
    end = raw.rfind(struct.pack("<I", 0x06054B50))
    if raw[end - 20:end - 16] == SIG_ZIP64_LOCATOR:
        found.append("Zip64 locator")
    if raw.find(SIG_ZIP64_END, end - 76, end) >= 0:
        found.append("Zip64 end record")
    return found


def max_rss_kib(cmd):
    """Runs cmd under /usr/bin/time -v; its peak resident set in KiB."""
    r = run(["/usr/bin/time", "-v", *cmd])
    return int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


class WithinLimits(Work):
    def test_small_folder_has_no_zip64_record(self):
        # The Zip64 records are written only where a count, size or offset
        # needs them: a folder that fits the classic fields keeps its bytes.
        tree = self.p("tree")
        os.makedirs(os.path.join(tree, "sub"))
        write(os.path.join(tree, "a.txt"), b"hello " * 1000)
        write(os.path.join(tree, "sub", "empty"), b"")
        write(os.path.join(tree, "sub", "noise"), os.urandom(5000))
        exe = self.p("small.exe")
        self.build(tree, exe)
        self.assertEqual(zip64_records(read(exe)), [])
        with zipfile.ZipFile(exe) as z:
            self.assertEqual(len(z.infolist()), 4)

    def test_large_files_packed_piece_by_piece(self):
        # In a folder of 4 GiB or more, files of 16 MiB and more are packed in
        # pieces (here from 16 MiB on in any folder, through the tests' knob):
        # Deflate where it comes out shorter, stored where it does not
        # (noise), encrypted as they go out with --password (AES: method 99
        # with the real method in the 0x9901 field); still no Zip64 record.
        tree = self.p("tree")
        os.makedirs(tree)
        noise = os.urandom(17 << 20)
        text = b"".join(b"line of text %d\n" % i for i in range(1500000))
        write(os.path.join(tree, "noise.bin"), noise)
        write(os.path.join(tree, "text.txt"), text)
        env = dict(os.environ, SFXMAKE_PIECES_FROM=str(16 << 20))
        # encryption, the bytes around the data, the method the headers show
        for encryption, around, stored, deflated in ((None, 0, 0, 8), ("aes", 28, 99, 99), ("zipcrypto", 12, 0, 8)):
            with self.subTest(encryption=encryption):
                exe, target = self.p(f"pieces-{encryption}.exe"), self.p(f"pieces-{encryption}")
                pw = ["--password", "secret", "--encryption", encryption] if encryption else []
                run([SFXMAKE, "build", "-q", "--stub", STUB, *pw, "-o", exe, tree], env=env)
                self.assertEqual(zip64_records(read(exe)), [])
                with zipfile.ZipFile(exe) as z:
                    noise_info, text_info = z.getinfo("noise.bin"), z.getinfo("text.txt")
                self.assertEqual((noise_info.compress_type, noise_info.compress_size), (stored, len(noise) + around))
                self.assertEqual(text_info.compress_type, deflated)
                self.assertLess(text_info.compress_size, len(text) // 4)
                if encryption == "aes":
                    # The real methods: stored noise, deflated text.
                    self.assertEqual(noise_info.extra[-2:], b"\0\0")
                    self.assertEqual(text_info.extra[-2:], b"\x08\0")
                run(["7zz", "t", *(["-psecret"] if encryption else []), exe])
                run([SFXMAKE, "extract", *pw[:2], exe, target])
                self.assertEqual(tree_of(target), {"noise.bin": noise, "text.txt": text})


def make_many(root, folders, files):
    """`folders` folders of `files` empty files each, and one more file."""
    os.mkdir(root)
    for d in range(folders):
        folder = os.path.join(root, "d%02d" % d)
        os.mkdir(folder)
        for i in range(files):
            os.close(os.open(os.path.join(folder, "f%03d" % i), os.O_CREAT | os.O_WRONLY, 0o644))
    write(os.path.join(root, "last"), b"the one more")


class ManyEntries(Work):
    def verify_and_count_back(self, exe):
        """sfxmake verify and extract see every file; the target holds every entry."""
        self.assertIn(b"66001 file(s) verified", run([SFXMAKE, "verify", exe]).stdout)
        target = self.p("out")
        self.assertIn(b"66001 file(s) unzipped", run([SFXMAKE, "extract", exe, target]).stdout)
        got = 0
        for _, dirs, files in os.walk(target):
            got += len(dirs) + len(files)
        self.assertEqual(got, 66067)
        self.assertEqual(read(os.path.join(target, "last")), b"the one more")

    def test_folder_of_more_entries_than_the_end_record_counts(self):
        # 66 folders of 1000 empty files and one more: 66067 entries, which
        # a 16-bit count would wrap to 531.
        tree = self.p("many")
        make_many(tree, 66, 1000)
        exe = self.p("many.exe")
        out = run([SFXMAKE, "build", "--stub", STUB, "-o", exe, tree]).stdout
        self.assertTrue(out.startswith(exe.encode() + b": 66067 entries, "), out)
        raw = read(exe)
        end = raw.rfind(struct.pack("<I", 0x06054B50))
        # The classic end record says "look in the Zip64 end record" ...
        self.assertEqual(struct.unpack_from("<HH", raw, end + 8), (0xFFFF, 0xFFFF))
        self.assertEqual(raw[end - 20:end - 16], SIG_ZIP64_LOCATOR)
        self.assertEqual(raw[end - 76:end - 72], SIG_ZIP64_END)
        # ... which every reader finds.
        with zipfile.ZipFile(exe) as z:
            self.assertEqual(len(z.infolist()), 66067)
        run(["7zz", "t", exe])
        self.verify_and_count_back(exe)

    def test_spanned_set_of_more_entries_than_the_end_record_counts(self):
        # The same count over disks: the directory spreads over several of
        # them and the Zip64 end records lie on the last.
        tree = self.p("many")
        make_many(tree, 66, 1000)
        out = self.p("set")
        run([SFXMAKE, "build", "-q", "--stub", STUB, "--spanned", "--volume-size",
             str(os.path.getsize(STUB) + (3 << 20)), "-o", out, tree])
        disks = sorted(os.listdir(out), key=lambda n: int(n[len("disk"):]))
        self.assertGreater(len(disks), 2)
        last = read(os.path.join(out, disks[-1], "SETUP.ZIP"))
        end = last.rfind(struct.pack("<I", 0x06054B50))
        # The total no longer fits; the count on the last disk still does.
        self.assertEqual(struct.unpack_from("<H", last, end + 10), (0xFFFF,))
        self.assertEqual(last[end - 20:end - 16], SIG_ZIP64_LOCATOR)
        exe = os.path.join(out, "disk1", "SETUP.EXE")
        self.verify_and_count_back(exe)


# An entry past the 32-bit sizes: 4.5 GiB of zeros, sparse on disk, with a
# marked tail.
LARGE_SIZE = 4608 << 20
TAIL = bytes((i * 7 + 1) & 0xFF or 1 for i in range(1024))
MEMORY_BOUND_KIB = 64 << 10


def make_large_tree(root):
    os.makedirs(root)
    with open(os.path.join(root, "big.bin"), "wb") as f:
        f.truncate(LARGE_SIZE - len(TAIL))
        f.seek(LARGE_SIZE - len(TAIL))
        f.write(TAIL)
    write(os.path.join(root, "small.txt"), b"beside the large one\n")


class LargeEntry(Work):
    def setUp(self):
        super().setUp()
        # The extracted file is real data on disk.
        free = shutil.disk_usage(WORKDIR).free
        if free < LARGE_SIZE + (2 << 30):
            self.skipTest(f"{free} bytes free in {WORKDIR}; the 4.5 GiB output needs more")

    def test_entry_of_4_5_gib_builds_verifies_and_unpacks_in_flat_memory(self):
        tree = self.p("tree")
        make_large_tree(tree)
        exe = self.p("large.exe")
        build_kib = max_rss_kib([SFXMAKE, "build", "-q", "--stub", STUB, "-o", exe, tree])
        with zipfile.ZipFile(exe) as z:
            big = z.getinfo("big.bin")
            self.assertEqual((big.file_size, big.compress_type), (LARGE_SIZE, zipfile.ZIP_DEFLATED))
        # The big entry's records carry the Zip64 sizes; the small one's none.
        self.assertEqual(zip64_records(read(exe)), ["local 0x0001 of big.bin", "central 0x0001 of big.bin"])
        info = run([SFXMAKE, "info", exe]).stdout
        self.assertIn(b"\ntotalSize: %d\n" % (LARGE_SIZE + 21), info)
        run(["7zz", "t", exe])
        self.assertIn(b"2 file(s) verified", run([SFXMAKE, "verify", exe]).stdout)
        target = self.p("out")
        extract_kib = max_rss_kib([SFXMAKE, "extract", exe, target])
        self.assertEqual(os.path.getsize(os.path.join(target, "big.bin")), LARGE_SIZE)
        self.assertEqual(sha256_of(os.path.join(target, "big.bin")), sha256_of(os.path.join(tree, "big.bin")))
        self.assertEqual(read(os.path.join(target, "small.txt")), b"beside the large one\n")
        self.assertLess(build_kib, MEMORY_BOUND_KIB)
        self.assertLess(extract_kib, MEMORY_BOUND_KIB)


class Repacked(Work):
    """A .zip packed again (--recompress) or converted to Deflate: in a job
    of 4 GiB or more, entries of 16 MiB and more go piece by piece (here any
    entry, through the tests' knob)."""

    TEXT = b"".join(b"line %d of the text\n" % i for i in range(4_000_000))   # 87 MiB
    NOISE = random.Random(5).randbytes(300_000)

    def pieces(self, cmd):
        return max_rss_kib(["env", "SFXMAKE_PIECES_FROM=1", *cmd])

    def check(self, exe, methods):
        with zipfile.ZipFile(exe) as z:
            self.assertEqual({i.filename: i.compress_type for i in z.infolist()}, methods)
            text = z.getinfo("text.txt")
            self.assertLess(text.compress_size, len(self.TEXT) // 4)
        run(["7zz", "t", exe])
        target = self.p(os.path.basename(exe) + "-out")
        run([SFXMAKE, "extract", exe, target])
        self.assertEqual(tree_of(target), {"text.txt": self.TEXT, "noise.bin": self.NOISE, "empty": b""})

    def test_recompress_and_conversion_in_flat_memory(self):
        # Stored text is deflated, noise stays as it was, an empty entry is
        # copied; LZMA entries become Deflate, or stored where that is
        # shorter. Held whole, the text alone would take 87 MiB.
        for method, args in ((zipfile.ZIP_STORED, ["--recompress"]), (zipfile.ZIP_LZMA, [])):
            with self.subTest(method=method):
                archive, exe = self.p(f"in-{method}.zip"), self.p(f"out-{method}.exe")
                with zipfile.ZipFile(archive, "w", method) as z:
                    z.writestr("text.txt", self.TEXT)
                    z.writestr("noise.bin", self.NOISE)
                    z.writestr("empty", b"")
                kib = self.pieces([SFXMAKE, "build", "-q", "--stub", STUB, *args, "-o", exe, archive])
                self.check(exe, {"text.txt": zipfile.ZIP_DEFLATED, "noise.bin": zipfile.ZIP_STORED,
                                 "empty": zipfile.ZIP_STORED})
                self.assertLess(kib, 48 << 10)
                if method == zipfile.ZIP_STORED:
                    # Kept as it was, byte for byte.
                    with zipfile.ZipFile(exe) as z:
                        self.assertEqual(z.getinfo("noise.bin").compress_size, len(self.NOISE))

    def test_damaged_entry_refused_whole_or_in_pieces(self):
        archive = self.p("damaged.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a.txt", b"some text " * 5000)
        raw = bytearray(read(archive))
        struct.pack_into("<I", raw, 14, struct.unpack_from("<I", raw, 14)[0] ^ 1)   # the local CRC-32
        central = raw.find(b"PK\x01\x02")
        struct.pack_into("<I", raw, central + 16, struct.unpack_from("<I", raw, central + 16)[0] ^ 1)
        write(archive, bytes(raw))
        for env in ([], ["SFXMAKE_PIECES_FROM=1"]):
            with self.subTest(env=env):
                exe = self.p("damaged.exe")
                r = run(["env", *env, SFXMAKE, "build", "-q", "--stub", STUB, "--recompress", "-o", exe, archive],
                        check=False)
                self.assertEqual((r.returncode, r.stderr.decode()),
                                 (1, f"sfxmake build: error: {archive}: entry \"a.txt\": the data does not match "
                                     "its CRC-32\n"))
                self.assertFalse(os.path.exists(exe))


def python_zip64(tree, out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(os.listdir(tree)):
            with open(os.path.join(tree, name), "rb") as f, z.open(name, "w", force_zip64=True) as t:
                t.write(f.read())


def bsdtar_zip64(tree, out):
    # Streamed from its input: sizes in Zip64 data descriptors.
    run(["bsdtar", "--format", "zip", "--options", "zip:zip64", "-cf", out, "-C", tree, "."])


def sevenzip(tree, out):
    run(["7zz", "a", "-tzip", "-bd", out, "."], cwd=tree)


class OthersZip64(Work):
    def test_zip64_archives_of_other_tools_build_and_unpack(self):
        small = self.p("small")
        os.makedirs(small)
        write(os.path.join(small, "a.txt"), b"some text\n" * 300)
        write(os.path.join(small, "b.bin"), os.urandom(3000))
        write(os.path.join(small, "empty"), b"")
        # 7-Zip writes Zip64 records only where they are needed: here the
        # end record of more than 65535 entries.
        many = self.p("many")
        make_many(many, 41, 1600)
        # What the input holds for Zip64, and what of it the finished file
        # still needs: sizes this small need none.
        cases = [("python force_zip64", python_zip64, small, "local 0x0001 of a.txt", []),
                 ("bsdtar zip64", bsdtar_zip64, small, "local 0x0001 of ./a.txt", []),
                 ("7zz many entries", sevenzip, many, "Zip64 end record", ["Zip64 locator", "Zip64 end record"])]
        for what, make, tree, given, kept in cases:
            with self.subTest(what):
                archive, exe, target = (self.p(what.split()[0] + ext) for ext in (".zip", ".exe", "-out"))
                make(tree, archive)
                self.assertIn(given, zip64_records(read(archive)))
                self.build(archive, exe)
                self.assertEqual(zip64_records(read(exe)), kept)
                run([SFXMAKE, "verify", exe])
                run([SFXMAKE, "extract", exe, target])
                expected = {k: v for k, v in tree_of(tree).items() if k != "./"}
                self.assertEqual(tree_of(target), expected)

    def test_local_zip64_size_against_central_size(self):
        # The local Zip64 field says 4 GiB + 5 bytes, the central record 5:
        # the sizes are compared in 64 bits, not cut to the 32-bit marker.
        archive = self.p("differs.zip")
        with zipfile.ZipFile(archive, "w") as z:
            with z.open("a.txt", "w", force_zip64=True) as t:
                t.write(b"hello")
        raw = bytearray(read(archive))
        name_len = struct.unpack_from("<H", raw, 26)[0]
        struct.pack_into("<Q", raw, 30 + name_len + 4, (1 << 32) + 5)
        write(archive, bytes(raw))
        r = run([SFXMAKE, "build", "-q", "--stub", STUB, "-o", self.p("differs.exe"), archive], check=False)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, f"sfxmake build: error: {archive}: not a readable ZIP archive: entry \"a.txt\": local "
                             "header and central directory disagree: size 4294967301 in the local header, 5 in the "
                             "central directory\n"))
        self.assertFalse(os.path.exists(self.p("differs.exe")))


if __name__ == "__main__":
    unittest.main()
