#!/usr/bin/env python3
"""sfxmake build --spanned, checked from outside: the disk folders, their
labels and sizes, the extractor on disk 1, and the archive spread over the
disks, which Info-ZIP zip joins back into one archive whose contents equal
the input folder. Records never straddle two disks.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

from common import FLAGS, SIG, STUB, WORKDIR, message, sfxmake

SFX_SPANNED, SFX_EXE_VOLUMES = FLAGS["SFX_SPANNED"], FLAGS["SFX_EXE_VOLUMES"]
SFX_ASK_PASSWORD = FLAGS["SFX_ASK_PASSWORD"]


def make_tree(root):
    rnd = random.Random(11)
    files = {
        "docs/read me.txt": b"read me\r\n" * 50,
        "empty.txt": b"",
        "noise/a.bin": rnd.randbytes(150000),
        "noise/b.bin": rnd.randbytes(100000),
        "text/lines.txt": b"".join(b"line %d\n" % i for i in range(30000)),
    }
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return files


class Set:
    """A built set, read without sfxmake: disk folders, the extractor's
    configuration and the archive data of each disk."""

    def __init__(self, folder, exe_volumes):
        self.disks = sorted(os.listdir(folder), key=lambda n: int(n[len("disk"):]))
        self.paths = [os.path.join(folder, d) for d in self.disks]
        with open(os.path.join(self.paths[0], "SETUP.EXE"), "rb") as f:
            self.exe = f.read()
        block = self.exe.find(SIG)
        self.block = block
        (self.stub_crc, self.first, self.strings_at, self.end_at, self.total,
         self.flags) = struct.unpack_from("<6I", self.exe, block + 8)
        volume = "SETUP.EXE" if exe_volumes else "SETUP.ZIP"
        self.parts = []
        for i, p in enumerate(self.paths):
            with open(os.path.join(p, volume), "rb") as f:
                data = f.read()
            self.parts.append(data[self.first:] if exe_volumes and i == 0 else data)


class SpannedCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="spanned-", dir=WORKDIR)
        self.src = os.path.join(self.dir, "in")
        self.files = make_tree(self.src)
        self.stub_size = os.path.getsize(STUB)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def build(self, volume_size, exe_volumes, *extra, out="set"):
        out = os.path.join(self.dir, out)
        args = ["build", "--spanned", "--volume-size", volume_size, "-o", out, *extra]
        sfxmake(*(args + ["--exe-volumes"] if exe_volumes else args), self.src)
        return out, Set(out, exe_volumes)


class SetLayout(SpannedCase):
    def test_disks_labels_sizes_and_the_joined_archive(self):
        volume_size = self.stub_size + 40000
        for exe_volumes in (True, False):
            with self.subTest(exe_volumes=exe_volumes):
                out, s = self.build(volume_size, exe_volumes, out=f"set-{exe_volumes}")
                self.assertGreaterEqual(len(s.disks), 3)
                self.assertEqual(s.disks, [f"disk{n}" for n in range(1, len(s.disks) + 1)])
                for n, p in enumerate(s.paths, 1):
                    with open(os.path.join(p, ".windows-label")) as f:
                        self.assertEqual(f.read(), f"PKBACK# {n:03d}")
                    names = sorted(os.listdir(p))
                    want = ["SETUP.EXE"] if exe_volumes or n > 1 else ["SETUP.EXE", "SETUP.ZIP"]
                    if not exe_volumes and n > 1:
                        want = ["SETUP.ZIP"]
                    self.assertEqual(names, sorted([".windows-label"] + want))
                    used = sum(os.path.getsize(os.path.join(p, x)) for x in want)
                    self.assertLessEqual(used, volume_size, p)
                # The disks are full, but for the last and for records moved on.
                self.assertGreater(sum(map(len, s.parts[:-1])), (len(s.disks) - 1) * (volume_size - 1000)
                                   - self.stub_size)

                # The extractor: spanned flags, no end-record probe, a self
                # check over everything up to the first record.
                self.assertEqual(s.flags & (SFX_SPANNED | SFX_EXE_VOLUMES),
                                 SFX_SPANNED | (SFX_EXE_VOLUMES if exe_volumes else 0))
                self.assertEqual(s.end_at, 0)
                self.assertEqual(s.total, sum(map(len, self.files.values())))
                region = bytearray(s.exe[:s.first])
                region[s.block + 8:s.block + 12] = b"\0\0\0\0"
                self.assertEqual(zlib.crc32(bytes(region)), s.stub_crc)
                self.assertEqual(s.parts[0][:4], b"PK\x07\x08")
                # Disk 1's .EXE volume is a multiple of 8 bytes long: a signer
                # appends its certificate table right behind the archive part.
                if exe_volumes:
                    self.assertEqual(len(s.exe) % 8, 0)

                # Info-ZIP joins the volume files, named as a split archive,
                # into one archive (checking every central record's disk and
                # offset, which count from the start of each volume file, the
                # extractor in front on disk 1 included); its contents are
                # the input's.
                split = os.path.join(self.dir, f"split-{exe_volumes}")
                os.mkdir(split)
                files = [s.exe if exe_volumes else s.parts[0]] + s.parts[1:]
                for i, part in enumerate(files):
                    name = "x.zip" if i == len(s.parts) - 1 else f"x.z{i + 1:02d}"
                    with open(os.path.join(split, name), "wb") as f:
                        f.write(part)
                r = subprocess.run(["zip", "-s", "0", "x.zip", "--out", "whole.zip"], cwd=split,
                                   capture_output=True)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                with zipfile.ZipFile(os.path.join(split, "whole.zip")) as z:
                    got = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
                self.assertEqual(got, self.files)

    def test_records_never_straddle_two_disks(self):
        # Volume sizes that put a disk end at every kind of place.
        for step in range(0, 700, 37):
            with self.subTest(step=step):
                out, s = self.build(self.stub_size + 9000 + step, False, out=f"set-{step}")
                ends, pos = [], 0
                for part in s.parts:
                    pos += len(part)
                    ends.append(pos)
                data = b"".join(s.parts)

                def same_disk(a, b):   # bytes [a, b) on one disk
                    return next(e for e in ends if e > a) >= b

                pos = 4
                while data[pos:pos + 4] == b"PK\x03\x04":
                    flags, csize, nlen, xlen = (struct.unpack_from("<H", data, pos + 6)[0],
                                                *struct.unpack_from("<I", data, pos + 18),
                                                *struct.unpack_from("<HH", data, pos + 26))
                    head = 30 + nlen + xlen + (12 if flags & 1 else 0)
                    self.assertTrue(same_disk(pos, pos + head), f"header at {pos}")
                    pos += 30 + nlen + xlen + csize
                    if flags & 8:
                        self.assertTrue(same_disk(pos - 1, pos + 16), f"descriptor at {pos}")
                        pos += 16
                while data[pos:pos + 4] == b"PK\x01\x02":
                    nlen, xlen, clen = struct.unpack_from("<HHH", data, pos + 28)
                    size = 46 + nlen + xlen + clen
                    self.assertTrue(same_disk(pos, pos + size), f"central record at {pos}")
                    pos += size
                self.assertEqual(data[pos:pos + 4], b"PK\x05\x06")
                self.assertTrue(same_disk(pos, len(data)))

    def test_encrypted_entries_keep_their_encryption_header_with_the_local_header(self):
        # Asked to cut inside the encryption header (the traditional 12
        # bytes; AES-256's 16-byte salt and 2-byte verifier): the cut moves
        # in front of the local header, which opens the next disk.
        for encryption, offset in (("zipcrypto", 5), ("aes", 15)):
            with self.subTest(encryption=encryption):
                out, s = self.build(self.stub_size + 20000, True, "--password", "secret", "--encryption", encryption,
                                    "--cut-at", f"noise/a.bin:{offset}", out=f"set-{encryption}")
                self.assertTrue(s.flags & SFX_ASK_PASSWORD)
                self.assertEqual(s.parts[1][:4], b"PK\x03\x04")
                self.assertEqual(s.parts[1][30:30 + len("noise/a.bin")], b"noise/a.bin")


class ReadBack(SpannedCase):
    """verify and extract read the set from its folders, drive A: swapped at
    every disk prompt; the tree equals what unzip extracts from the same input
    made into one unsplit file."""

    def test_extract_and_verify_both_volume_kinds(self):
        single = os.path.join(self.dir, "single.exe")
        sfxmake("build", "-o", single, self.src)
        ref = os.path.join(self.dir, "ref")
        r = subprocess.run(["unzip", "-qq", "-d", ref, single], capture_output=True)
        self.assertIn(r.returncode, (0, 1), r.stderr)   # 1: the extractor in front
        for exe_volumes in (True, False):
            with self.subTest(exe_volumes=exe_volumes):
                out, s = self.build(self.stub_size + 40000, exe_volumes, out=f"set-{exe_volumes}")
                exe = os.path.join(out, "disk1", "SETUP.EXE")
                r = sfxmake("verify", exe)
                self.assertIn(b"every CRC-32 matches", r.stdout)
                target = os.path.join(self.dir, f"out-{exe_volumes}")
                sfxmake("extract", exe, target)
                self.assertEqual(tree(target), tree(ref))
                # Relative paths: the later disks are found after the run
                # has entered the target folder.
                rel_exe = os.path.relpath(exe, self.dir)
                sfxmake("extract", rel_exe, f"rel-{exe_volumes}", cwd=self.dir)
                self.assertEqual(tree(os.path.join(self.dir, f"rel-{exe_volumes}")), tree(ref))

    # A file kept at the overwrite question whose data crosses a disk's end:
    # the walk follows its data onto the next disk and reaches every later
    # file (a seek inside the volume would lose its place).
    def test_extract_again_keeps_every_file(self):
        out, s = self.build(self.stub_size + 40000, False)
        exe = os.path.join(out, "disk1", "SETUP.EXE")
        target = os.path.join(self.dir, "again")
        sfxmake("extract", exe, target)
        r = sfxmake("extract", exe, target, check=False)
        kept = sorted(line for line in r.stderr.decode().splitlines() if line.startswith("sfxmake extract: kept"))
        self.assertEqual((r.returncode, kept), (0, sorted(
            f"sfxmake extract: kept existing \"{name.replace('/', chr(92))}\" (--overwrite replaces it)"
            for name in self.files)))

    def test_a_missing_disk_ends_the_run_naming_its_folder(self):
        out, s = self.build(self.stub_size + 40000, False)
        shutil.rmtree(os.path.join(out, "disk2"))
        r = sfxmake("verify", os.path.join(out, "disk1", "SETUP.EXE"), check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(f"disk 2 of the set is missing: no folder {out}/disk2", r.stderr.decode())
        r = sfxmake("verify", os.path.join(out, "disk3", "SETUP.ZIP"), check=False)
        self.assertNotEqual(r.returncode, 0)


class VolumeDigests(SpannedCase):
    """Disk 1's extractor records a digest of every MiB of every volume
    outside it: a volume changed in one byte, cut short, or taken from
    another set is refused, both volume kinds."""

    def test_changed_or_swapped_volumes_are_refused(self):
        refused = message("IDS_ARCHIVE_CHANGED")
        other_src = os.path.join(self.dir, "other")
        for rel, data in self.files.items():
            path = os.path.join(other_src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data[::-1])
        for exe_volumes in (True, False):
            volume = "SETUP.EXE" if exe_volumes else "SETUP.ZIP"
            out, s = self.build(self.stub_size + 40000, exe_volumes, out=f"set-{exe_volumes}")
            other = os.path.join(self.dir, f"other-{exe_volumes}")
            args = ["build", "--spanned", "--volume-size", self.stub_size + 40000, "-o", other]
            sfxmake(*(args + ["--exe-volumes"] if exe_volumes else args), other_src)
            exe = os.path.join(out, "disk1", "SETUP.EXE")
            last = len(s.disks)
            cases = {"a byte of disk 2": (2, lambda d: d[:500] + bytes([d[500] ^ 0x20]) + d[501:]),
                     "the last disk cut short": (last, lambda d: d[:-10]),
                     "disk 2 of another set": (2, None)}
            if not exe_volumes:
                cases["a byte of disk 1"] = (1, lambda d: d[:-30] + bytes([d[-30] ^ 1]) + d[-29:])
            for what, (disk, change) in cases.items():
                with self.subTest(exe_volumes=exe_volumes, what=what):
                    path = os.path.join(out, f"disk{disk}", volume)
                    with open(path, "rb") as f:
                        kept = f.read()
                    if change:
                        data = change(kept)
                    else:
                        with open(os.path.join(other, f"disk{disk}", volume), "rb") as f:
                            data = f.read()
                    with open(path, "wb") as f:
                        f.write(data)
                    r = sfxmake("verify", exe, check=False)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(refused, r.stderr.decode())
                    with open(path, "wb") as f:
                        f.write(kept)
            sfxmake("verify", exe)


def tree(root):
    out = {}
    for base, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(base, name)
            if os.path.isdir(path):
                out[os.path.relpath(path, root)] = None
            else:
                with open(path, "rb") as f:
                    out[os.path.relpath(path, root)] = f.read()
    return out


class SpannedRefusals(SpannedCase):
    def test_refusals_lose_nothing(self):
        out = os.path.join(self.dir, "taken")
        os.mkdir(out)
        with open(os.path.join(out, "keep.txt"), "w") as f:
            f.write("mine")
        cases = [
            (["--spanned", "-o", os.path.join(self.dir, "a")], 2, "--volume-size"),
            (["--exe-volumes", "-o", os.path.join(self.dir, "b.exe")], 2, "need --spanned"),
            (["--spanned", "--volume-size", "12x", "-o", os.path.join(self.dir, "c")], 2, "--volume-size"),
            (["--spanned", "--volume-size", self.stub_size, "-o", os.path.join(self.dir, "d")], 1,
             "the extractor alone takes"),
            (["--spanned", "--volume-size", self.stub_size + 50000, "-o", out], 1, "not an empty folder"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r = sfxmake("build", *args, self.src, check=False)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(text, r.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "taken"])
        self.assertEqual(os.listdir(out), ["keep.txt"])


if __name__ == "__main__":
    unittest.main()
