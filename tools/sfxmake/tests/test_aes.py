#!/usr/bin/env python3
"""sfxmake build --password: AES-256 entries by default, the traditional ZIP
encryption with --encryption zipcrypto, and the passwords each can take.

7-Zip is the reader of the AES entries (Info-ZIP unzip reads none); the
records themselves are read here byte by byte, and the verifier and code of
each entry are checked against the password's UTF-8 bytes with hashlib.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import hashlib
import hmac
import os
import random
import shutil
import struct
import unittest

from common import STUB, ScratchCase, message, read, run, sfxmake, tree_of, write

FILES = {
    "empty.txt": b"",
    "tiny.txt": b"hi",
    "docs/readme.txt": b"a file that deflates well, " * 400,
    "docs/noise.bin": random.Random(5).randbytes(5000),
}
AES_PASSWORDS = ("Sesam", "pässwörd 日本 🔑")


def make_tree(root):
    for name, data in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        write(os.path.join(root, name), data)
    os.makedirs(os.path.join(root, "empty folder"))


def records(path):
    """Every local header and central record of a finished file, by walking
    the central directory from the end record: {name: (local, central)},
    each a dict of the fields a test looks at, the data with the local one."""
    data = read(path)
    end = data.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, end + 10)
    start = end - size  # the finished file has the stub in front
    shift = start - offset
    found = {}
    pos = start
    for _ in range(count):
        assert data[pos:pos + 4] == b"PK\x01\x02"
        (version_needed, flags, method, crc, csize, usize, nlen, xlen, clen,
         local_at) = struct.unpack_from("<6xHHH4xIIIHHH8xI", data, pos)
        name = data[pos + 46:pos + 46 + nlen].decode()
        central = dict(version=version_needed, flags=flags, method=method, crc=crc, csize=csize, usize=usize,
                       extra=data[pos + 46 + nlen:pos + 46 + nlen + xlen])
        at = local_at + shift
        assert data[at:at + 4] == b"PK\x03\x04"
        lv, lf, lm, lcrc, lcs, lus, lnl, lxl = struct.unpack_from("<4xHHH4xIIIHH", data, at)
        body = at + 30 + lnl + lxl
        local = dict(version=lv, flags=lf, method=lm, crc=lcrc, csize=lcs, usize=lus,
                     extra=data[at + 30 + lnl:body], data=data[body:body + lcs], data_at=body)
        found[name] = (local, central)
        pos += 46 + nlen + xlen + clen
    return found


def extra_blocks(extra):
    blocks, i = {}, 0
    while i + 4 <= len(extra):
        tag, n = struct.unpack_from("<HH", extra, i)
        blocks[tag] = extra[i + 4:i + 4 + n]
        i += 4 + n
    return blocks


def seven_zip_listing(exe):
    """{path: Method} of `7zz l -slt`, folders left out."""
    out = run(["7zz", "l", "-slt", "-tzip", exe]).stdout.decode()
    entries, current = {}, {}
    for line in out.splitlines() + [""]:
        if " = " in line:
            k, v = line.split(" = ", 1)
            current[k] = v
        elif current:
            if "Method" in current and current.get("Folder") != "+":
                entries[current["Path"].replace("\\", "/")] = current["Method"]
            current = {}
    return entries


class AesCase(ScratchCase):
    prefix = "aes-"
    make_tree = staticmethod(make_tree)

    def build(self, *options, name="out.exe"):
        exe = self.p(name)
        sfxmake("build", "--stub", STUB, "-q", "-o", exe, *options, self.tree)
        return exe


class AesOutput(AesCase):
    def test_7zip_reads_every_entry_as_aes256(self):
        for password in AES_PASSWORDS:
            with self.subTest(password=password):
                exe = self.build("--password", password)
                listing = seven_zip_listing(exe)
                self.assertEqual(listing, {"empty.txt": "AES-256 Store", "tiny.txt": "AES-256 Store",
                                           "docs/readme.txt": "AES-256 Deflate",
                                           "docs/noise.bin": "AES-256 Store"})
                r = run(["7zz", "t", "-tzip", "-p" + password, exe])
                self.assertIn(b"Everything is Ok", r.stdout)
                out = self.p("x")
                run(["7zz", "x", "-tzip", "-bd", "-o" + out, "-p" + password, exe])
                self.assertEqual(tree_of(out), tree_of(self.tree))
                shutil.rmtree(out)
                r = run(["7zz", "t", "-tzip", "-pSesam!", exe], check=False)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(b"Wrong password", r.stdout + r.stderr)

    def test_records_are_ae2_with_salt_verifier_and_code(self):
        password = AES_PASSWORDS[1]
        exe = self.build("--password", password)
        first = records(exe)
        again = records(self.build("--password", password, name="again.exe"))
        salts = set()
        for name, (local, central) in first.items():
            with self.subTest(name=name):
                if name.endswith("/"):
                    self.assertEqual((local["method"], local["flags"] & 1, local["csize"]), (0, 0, 0))
                    continue
                plain = FILES[name]
                for rec in (local, central):
                    # Method 99, encrypted, version 5.1, CRC-32 0 (AE-2).
                    self.assertEqual((rec["method"], rec["flags"] & 1, rec["version"], rec["crc"],
                                      rec["usize"]), (99, 1, 51, 0, len(plain)))
                    aes = extra_blocks(rec["extra"])[0x9901]
                    real = 8 if name == "docs/readme.txt" else 0
                    self.assertEqual(aes, struct.pack("<H2sBH", 2, b"AE", 3, real))
                self.assertEqual(local["csize"], central["csize"])
                data = local["data"]
                if name != "docs/readme.txt":
                    # Stored: salt, verifier, the data's own length, code.
                    self.assertEqual(len(data), 16 + 2 + len(plain) + 10)
                salt, verifier, body, code = data[:16], data[16:18], data[18:-10], data[-10:]
                keys = hashlib.pbkdf2_hmac("sha1", password.encode("utf-8"), salt, 1000, 66)
                self.assertEqual(verifier, keys[64:])
                self.assertEqual(code, hmac.new(keys[32:64], body, "sha1").digest()[:10])
                if len(plain) >= 2:
                    self.assertNotEqual(body[:len(plain)], plain[:len(body)])
                salts.add(salt)
                salts.add(again[name][0]["data"][:16])
        # A fresh salt for every entry of every build.
        self.assertEqual(len(salts), 2 * sum(1 for n in first if not n.endswith("/")))

    def test_zipcrypto_keeps_the_traditional_encryption(self):
        exe = self.build("--password", "Sesam", "--encryption", "zipcrypto")
        self.assertEqual(seven_zip_listing(exe),
                         {"empty.txt": "ZipCrypto Store", "tiny.txt": "ZipCrypto Store",
                          "docs/readme.txt": "ZipCrypto Deflate", "docs/noise.bin": "ZipCrypto Store"})
        for name, (local, central) in records(exe).items():
            for rec in (local, central):
                self.assertNotEqual(rec["method"], 99, name)
                self.assertNotIn(0x9901, extra_blocks(rec["extra"]), name)
        r = run(["unzip", "-t", "-P", "Sesam", exe])
        self.assertIn(b"No errors detected", r.stdout)
        # The traditional encryption's own check: sfxmake's verify decodes it.
        r = sfxmake("verify", "--password", "Sesam", exe)
        self.assertEqual(r.returncode, 0)
        # The help names the default and says why not to leave it.
        help_text = " ".join(sfxmake("build", "--help").stdout.decode().split())
        self.assertIn("--encryption aes|zipcrypto with --password: aes (the default) writes AES-256", help_text)
        self.assertIn("The traditional encryption is weak: a known-plaintext attack", help_text)

    def test_without_a_password_nothing_is_encrypted(self):
        exe = self.build()
        self.assertEqual(read(exe), read(self.build(name="again.exe")))
        recs = records(exe)
        for name, (local, central) in recs.items():
            for rec in (local, central):
                self.assertIn(rec["method"], (0, 8), name)
                self.assertEqual((rec["flags"] & 1, rec["version"]), (0, 20), name)
                self.assertNotIn(0x9901, extra_blocks(rec["extra"]), name)
        self.assertEqual(seven_zip_listing(exe)["docs/readme.txt"], "Deflate")
        r = sfxmake("build", "--stub", STUB, "-o", self.p("no.exe"), "--encryption", "aes", self.tree, check=False)
        usage = "\n('sfxmake build --help' lists the options)\n"
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (2, "sfxmake build: --encryption chooses how --password encrypts; give --password too"
                          + usage))
        r = sfxmake("build", "--stub", STUB, "-o", self.p("no.exe"), "--password", "x", "--encryption", "des",
                    self.tree, check=False)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (2, "sfxmake build: --encryption takes 'aes' or 'zipcrypto', not 'des'" + usage))
        self.assertFalse(os.path.exists(self.p("no.exe")))

    def test_verify_catches_one_changed_byte_of_encrypted_data(self):
        password = AES_PASSWORDS[1]
        exe = self.build("--password", password)
        self.assertEqual(sfxmake("verify", "--password", password, exe, check=False).returncode, 0)
        local, _ = records(exe)["docs/noise.bin"]
        data = bytearray(read(exe))
        data[local["data_at"] + 18 + 2500] ^= 0x01
        bad = self.p("bad.exe")
        write(bad, bytes(data))
        # 7-Zip sees the damage too: the HMAC code no longer matches.
        self.assertNotEqual(run(["7zz", "t", "-tzip", "-p" + password, bad], check=False).returncode, 0)
        r = sfxmake("verify", "--password", password, bad, check=False)
        self.assertEqual(r.returncode, 1)
        # The authentication code no longer matches: bad data, not a wrong password.
        self.assertIn(message("IDS_BAD_DATA", "docs\\noise.bin"), r.stderr.decode())


class AesPasswords(AesCase):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_passwords_the_password_box_can_and_cannot_give(self):
        # Typed text as UTF-8: any text without control characters, up to
        # the box's 254 bytes. 7-Zip takes at most 99 bytes of it, which the
        # build notes; bsdtar reads the longest.
        longest = "ä" * 127
        self.assertEqual(len(longest.encode()), 254)
        exe = self.p("longest.exe")
        r = sfxmake("build", "--stub", STUB, "-q", "-o", exe, "--password", longest, self.tree)
        self.assertEqual(r.stderr.decode(), "sfxmake build: note: --password is 254 bytes long in UTF-8: the "
                         "extractor takes it, but 7-Zip opens AES entries only with passwords of at most 99 bytes\n")
        out = self.p("bsdtar")
        os.mkdir(out)
        run(["bsdtar", "-xf", exe, "-C", out, "--passphrase", longest])
        self.assertEqual(tree_of(out), tree_of(self.tree))
        for password, note in (("ä" * 49 + "a", False), ("ä" * 50, True)):
            r = sfxmake("build", "--stub", STUB, "-q", "-o", self.p("7zz.exe"), "--password", password, self.tree)
            self.assertEqual(b"7-Zip opens AES entries only" in r.stderr, note, password)
            r = run(["7zz", "t", "-tzip", "-p" + password, self.p("7zz.exe")], check=False)
            self.assertEqual(r.returncode, 2 if note else 0, password)

        never = ", so this password could never be entered"
        not_utf8 = (", which is not UTF-8; the extractor's password box passes on the typed text as UTF-8, "
                    "the bytes AES entries are encrypted with" + never)
        control = "; the extractor's password box takes no control characters" + never
        cases = [
            (longest + "x", "--password is 255 bytes long in UTF-8; the extractor's password box reads at "
                            "most 254" + never),
            ("x" * 300, "--password is 300 bytes long in UTF-8; the extractor's password box reads at "
                        "most 254" + never),
            (b"latin-1 \xe4", "--password holds the byte 0xE4" + not_utf8),
            (b"cut \xe6\x97", "--password holds the byte 0xE6" + not_utf8),
            (b"surrogate \xed\xa0\x80", "--password holds the byte 0xED" + not_utf8),
            ("tab\tstop", "--password holds a control character (0x09)" + control),
            ("rub\x7fout", "--password holds a control character (0x7F)" + control),
            ("c1 \x85", '--password holds "\x85" (U+0085)' + control),
        ]
        for password, message in cases:
            with self.subTest(password=password):
                refused = self.p("refused.exe")
                r = sfxmake("build", "--stub", STUB, "-o", refused, "--password", password, self.tree,
                            check=False)
                self.assertEqual((r.returncode, r.stderr.decode(errors="replace")),
                                 (1, f"sfxmake build: error: {message}\n"))
                self.assertFalse(os.path.exists(refused))
                # verify and extract take the rule of the file's entries.
                for command in (["verify", exe], ["extract", exe, self.p("out")]):
                    r = sfxmake(*command, "--password", password, check=False)
                    self.assertEqual((r.returncode, r.stderr.decode(errors="replace")),
                                     (1, f"sfxmake {command[0]}: error: {message}\n"))
                self.assertFalse(os.path.exists(self.p("out")))

    def test_a_non_ascii_password_stays_a_traditional_refusal_with_zipcrypto(self):
        r = sfxmake("build", "--stub", STUB, "-o", self.p("z.exe"), "--encryption", "zipcrypto",
                    "--password", "pässwörd", self.tree, check=False)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, 'sfxmake build: error: --password holds "ä" (U+00E4); the extractor\'s password box '
                             "passes on only printable ASCII (space to '~') as the bytes it was encrypted with, "
                             "so this password could never be entered\n"))


if __name__ == "__main__":
    unittest.main()
