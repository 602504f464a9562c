#!/usr/bin/env python3
"""Signed self-extractors, read back with sfxmake. A finished file signed
with osslsigncode (a throw-away certificate made by openssl at test time),
once and nested, still passes verify and extracts to the input's bytes, and
info tells the signature. Disk 1 of a set of .EXE volumes, signed, is read
up to its certificate table. A changed byte the self check covers, and
forged certificate-table entries, end in the extractor's own message.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest

from common import PLAIN, STUB, ScratchCase, read, run, sfxmake, write

HEADER_CORRUPT = PLAIN["HeaderCorruptText"]


def make_tree(root):
    rnd = random.Random(23)
    files = {
        "setup/readme.txt": b"signed and sealed\r\n" * 40,
        "setup/noise.bin": rnd.randbytes(60000),
        "text.log": b"".join(b"line %d\n" % i for i in range(8000)),
        "empty.txt": b"",
    }
    for rel, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
        write(os.path.join(root, rel), data)
    return files


def tree(root):
    out = {}
    for base, dirs, names in os.walk(root):
        for n in names:
            path = os.path.join(base, n)
            out[os.path.relpath(path, root)] = read(path)
    return out


def cert_entry(data):
    """(CheckSum offset, certificate-table entry offset, table offset, table size) of a PE32 file."""
    opt = struct.unpack_from("<I", data, 60)[0] + 24
    return (opt + 64, opt + 128) + struct.unpack_from("<II", data, opt + 128)


class Signing(ScratchCase):
    prefix = "signing-"

    @classmethod
    def setUpClass(cls):
        for tool in ("osslsigncode", "openssl"):
            if not shutil.which(tool):
                raise AssertionError(f"{tool} is not installed: ./run setup installs it")
        super().setUpClass()
        cls.key, cls.cert = os.path.join(cls.shared, "key.pem"), os.path.join(cls.shared, "cert.pem")
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key, "-out", cls.cert,
             "-days", "2", "-subj", "/CN=Korvel test publisher"])
        cls.src = os.path.join(cls.shared, "in")
        cls.files = make_tree(cls.src)

    def sign(self, unsigned, signed, nest=False):
        """osslsigncode sign; checks that the signature is there (count) and
        its digest holds."""
        run(["osslsigncode", "sign", *(["-nest"] if nest else []), "-certs", self.cert, "-key", self.key,
             "-h", "sha256", "-in", unsigned, "-out", signed])
        r = run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", signed])
        self.assertIn(b"Number of verified signatures: %d" % (2 if nest else 1), r.stdout)

    def assert_reads_back(self, exe):
        r = sfxmake("verify", exe)
        self.assertIn(b"every CRC-32 matches", r.stdout)
        # A new folder each time: disk 1 of every set is named SETUP.EXE.
        out = tempfile.mkdtemp(prefix="out-" + os.path.basename(exe) + "-", dir=self.dir)
        sfxmake("extract", exe, out)
        self.assertEqual(tree(out), self.files)


class SignedFiles(Signing):
    def test_signed_once_and_nested(self):
        plain, signed, nested = self.p("plain.exe"), self.p("signed.exe"), self.p("nested.exe")
        sfxmake("build", "-o", plain, self.src)
        self.sign(plain, signed)
        self.sign(signed, nested, nest=True)
        self.assertIn(b"\nsignature: none\n", sfxmake("info", plain).stdout)
        for exe in (signed, nested):
            with self.subTest(exe=os.path.basename(exe)):
                data = read(exe)
                _, _, at, size = cert_entry(data)
                # The table follows the archive's end record, the file's end
                # before signing.
                self.assertEqual(at, os.path.getsize(plain))
                self.assertEqual(at + size, len(data))
                self.assert_reads_back(exe)
                self.assertIn(b"\nsignature: yes (%d bytes)\n" % size, sfxmake("info", exe).stdout)
                r = subprocess.run(["unzip", "-t", exe], capture_output=True)
                self.assertIn(r.returncode, (0, 1), r.stdout + r.stderr)   # 1: the extractor in front
                self.assertIn(b"No errors detected", r.stdout)

    def test_signed_disk_one_of_exe_volumes(self):
        # Volume sizes that leave disk 1's archive part at every remainder
        # of 8, and disk ends inside data and in front of a record.
        stub_size = os.path.getsize(STUB)
        cases = [(stub_size + 20000 + step, []) for step in range(8)]
        cases.append((stub_size + 90000, ["--cut-at", "setup/readme.txt:-1"]))
        for n, (volume_size, cut) in enumerate(cases):
            with self.subTest(volume_size=volume_size, cut=cut):
                out = self.p(f"set-{n}")
                sfxmake("build", "--spanned", "--exe-volumes", "--volume-size", volume_size, *cut, "-o", out,
                        self.src)
                disk1 = os.path.join(out, "disk1", "SETUP.EXE")
                self.assertTrue(os.path.isdir(os.path.join(out, "disk2")))
                unsigned = self.p(f"unsigned-{n}.exe")
                os.replace(disk1, unsigned)
                self.sign(unsigned, disk1)
                self.assert_reads_back(disk1)
                self.assertEqual(cert_entry(read(disk1))[2], os.path.getsize(unsigned), "padding in front of the table")


class ForgedSignatures(Signing):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_changed_bytes_and_forged_entries(self):
        plain, signed = self.p("plain.exe"), self.p("signed.exe")
        sfxmake("build", "-o", plain, self.src)
        self.sign(plain, signed)
        good = read(signed)
        checksum_at, entry_at, table_at, table_size = cert_entry(good)

        def entry(at, size):
            return lambda d: d.__setitem__(slice(entry_at, entry_at + 8), struct.pack("<II", at, size))

        def flip(pos):
            return lambda d: d.__setitem__(pos, d[pos] ^ 1)

        cases = [
            ("byte in front of the CheckSum", flip(checksum_at - 1), False, None),
            ("byte behind the entry", flip(entry_at + 8), False, None),
            ("byte of the extractor's code", flip(0x800), False, None),
            # A certificate table counts only where a signer puts it: behind
            # the extractor part, 8-byte aligned, ending at the file's end.
            ("entry pointing into the extractor", entry(0x800, 64), False, None),
            ("entry pointing at the zero padding", entry(0x200 - 16, 8), False, None),
            ("entry beyond the file", entry(0xFFFFFFF0, 0x100), False, None),
            ("entry with a wrapping size", entry(table_at, 0xFFFFFFFF), False, None),
            ("table ending before the file's end", entry(table_at, table_size - 8), False, None),
            ("table off the 8-byte grid", entry(table_at + 4, table_size - 4), False, None),
            ("CheckSum changed", lambda d: d.__setitem__(slice(checksum_at, checksum_at + 4), b"\1\2\3\4"),
             True, b"signature: yes (%d bytes)" % table_size),
        ]
        for name, change, passes, info in cases:
            with self.subTest(name):
                data = bytearray(good)
                change(data)
                exe = self.p(name.replace(" ", "-") + ".exe")
                write(exe, bytes(data))
                r = sfxmake("verify", exe, check=False)
                if passes:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn(info, sfxmake("info", exe).stdout)
                else:
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr.decode(), f"sfxmake verify: {HEADER_CORRUPT}\n")


if __name__ == "__main__":
    unittest.main()
