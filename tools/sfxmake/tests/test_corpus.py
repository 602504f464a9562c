#!/usr/bin/env python3
"""A small corpus of archives from every reference tool, with each option
that changes the records they write, through sfxmake build, verify and
extract: build succeeds exactly when verify passes (a refusal says why), and
extract gives 7-Zip's tree byte for byte.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import os
import random
import subprocess
import sys
import unittest
import zipfile

from common import STUB, ScratchCase, read, run, sfxmake, tree_of, write

PASSWORD = "corpus-pw"

# Cases that fail today for a reason outside what this suite is about, with
# the reason: each must still fail (so that the entry goes once it is fixed).
KNOWN_FAILURES = {}


def make_tree(root):
    """A few files of a few KB, an empty file, a folder, an empty folder and
    a name beyond ASCII."""
    rnd = random.Random(3)
    files = {
        "text.txt": b"".join(b"line %d of some text\n" % i for i in range(200)),
        "noise.bin": rnd.randbytes(3000),
        "empty.txt": b"",
        "folder/inner.txt": b"inside a folder\n" * 50,
        "folder/gr\u00fc\u00dfe.txt": "grüße\n".encode() * 20,
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, data)
    os.makedirs(os.path.join(root, "void"))


# Python's zipfile in a process of its own: mode "stream" writes to a pipe
# (data descriptors), "zip64" forces a Zip64 block on every entry.
PYTHON_ZIP = r"""
import os, sys, zipfile
tree, out, method, mode = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
target = sys.stdout.buffer if mode == "stream" else out
with zipfile.ZipFile(target, "w", compression=method) as zf:
    for dirpath, dirnames, filenames in sorted(os.walk(tree)):
        rel = os.path.relpath(dirpath, tree)
        for d in sorted(dirnames):
            zf.mkdir(os.path.normpath(os.path.join(rel, d))) if hasattr(zf, "mkdir") else None
        for f in sorted(filenames):
            name = os.path.normpath(os.path.join(rel, f))
            with open(os.path.join(dirpath, f), "rb") as src, zf.open(name, "w", force_zip64=mode == "zip64") as dst:
                dst.write(src.read())
"""


class Corpus(ScratchCase):
    prefix = "sfxmake-corpus-"
    make_tree = staticmethod(make_tree)

    # The makers: each writes the tree's archive to `out`, run in the tree.
    # With `pipe`, the tool writes to a pipe (so it cannot seek back and
    # writes data descriptors), given `stdin` as its input.
    def tool(self, *cmd, pipe=False, stdin=None):
        env = dict(os.environ, LC_ALL="C.UTF-8")

        def make(out):
            if pipe:
                r = subprocess.run(list(cmd), cwd=self.tree, input=stdin, stdout=subprocess.PIPE, check=True, env=env)
                write(out, r.stdout)
            else:
                run([c.replace("OUT", out) for c in cmd], cwd=self.tree, env=env)
        return make

    def python(self, method, mode="file"):
        def make(out):
            cmd = [sys.executable, "-c", PYTHON_ZIP, self.tree, out, str(method), mode]
            if mode == "stream":
                # through a pipe, so the writer cannot seek back
                write(out, subprocess.run(cmd, stdout=subprocess.PIPE, check=True).stdout)
            else:
                run(cmd)
        return make

    def cases(self):
        """(label, maker, password)"""
        zip_ = lambda *o: self.tool("zip", "-q", "-r", *o, "OUT", ".")  # noqa: E731
        seven = lambda *o: self.tool("7zz", "a", "-tzip", "-bd", *o, "OUT", ".")  # noqa: E731
        bsdtar = lambda *o: self.tool("bsdtar", "-cf", "OUT", "--format", "zip", *o, ".")  # noqa: E731
        return [
            ("zip", zip_(), None),
            ("zip -0", zip_("-0"), None),
            ("zip -9", zip_("-9"), None),
            ("zip -D", zip_("-D"), None),
            ("zip -X", zip_("-X"), None),
            ("zip -fd", zip_("-fd"), None),
            ("zip streaming", self.tool("zip", "-q", "-r", "-", ".", pipe=True), None),
            ("zip from stdin", self.tool("zip", "-q", "-", "-", pipe=True, stdin=b"read from standard input\n" * 99),
             None),
            ("zip -e", zip_("-P", PASSWORD), PASSWORD),
            ("zip UTF-8 names", zip_("-UN=UTF8"), None),
            ("7zz Copy", seven("-mm=Copy"), None),
            ("7zz Deflate", seven("-mm=Deflate"), None),
            ("7zz Deflate64", seven("-mm=Deflate64"), None),
            ("7zz BZip2", seven("-mm=BZip2"), None),
            ("7zz LZMA", seven("-mm=LZMA"), None),
            ("7zz -mcu", seven("-mcu=on"), None),
            ("7zz -mtc", seven("-mtc=on"), None),
            ("7zz ZipCrypto", seven("-mem=ZipCrypto", "-p" + PASSWORD), PASSWORD),
            ("Python stored", self.python(zipfile.ZIP_STORED), None),
            ("Python deflated", self.python(zipfile.ZIP_DEFLATED), None),
            ("Python bzip2", self.python(zipfile.ZIP_BZIP2), None),
            ("Python lzma", self.python(zipfile.ZIP_LZMA), None),
            ("Python streamed", self.python(zipfile.ZIP_DEFLATED, "stream"), None),
            ("Python streamed stored", self.python(zipfile.ZIP_STORED, "stream"), None),
            ("Python force_zip64", self.python(zipfile.ZIP_DEFLATED, "zip64"), None),
            ("bsdtar", bsdtar(), None),
            ("bsdtar store", bsdtar("--options", "zip:compression=store"), None),
            ("bsdtar deflate", bsdtar("--options", "zip:compression=deflate"), None),
            ("bsdtar experimental", bsdtar("--options", "zip:experimental"), None),
            ("bsdtar zipcrypt", bsdtar("--options", "zip:encryption=zipcrypt", "--passphrase", PASSWORD), PASSWORD),
            ("bsdtar streaming", self.tool("bsdtar", "-cf", "-", "--format", "zip", ".", pipe=True), None),
            ("jar cf", self.tool("jar", "cf", "OUT", "."), None),
            ("jar cf0", self.tool("jar", "cf0", "OUT", "."), None),
        ]

    def test_build_verify_extract(self):
        for label, make, password in self.cases():
            with self.subTest(label):
                slug = label.replace(" ", "_")
                source, exe = self.p(slug + ".zip"), self.p(slug + ".exe")
                make(source)
                pw = ["--password", password] if password else []
                problems = []
                build = sfxmake("build", "--stub", STUB, "-q", "-o", exe, source, check=False)
                if build.returncode == 0:
                    verify = sfxmake("verify", exe, *pw, check=False)
                    # never disagree: what build wrote passes verify
                    if verify.returncode != 0:
                        problems.append(f"verify fails: {verify.stderr.decode(errors='replace')}")
                    ours, theirs = self.p(slug, "ours"), self.p(slug, "7zz")
                    extract = sfxmake("extract", exe, ours, *pw, check=False)
                    if extract.returncode != 0:
                        problems.append(f"extract fails: {extract.stderr.decode(errors='replace')}")
                    run(["7zz", "x", "-bd", "-o" + theirs] + (["-p" + password] if password else []) + [source])
                    if tree_of(ours) != tree_of(theirs):
                        problems.append(f"extract gives {sorted(tree_of(ours))}, 7-Zip {sorted(tree_of(theirs))}")
                else:
                    # a refusal is a clear one: exit code 1, one error line, no file
                    message = build.stderr.decode(errors="replace")
                    self.assertEqual(build.returncode, 1, message)
                    self.assertRegex(message, r"\Asfxmake build: error: \S[^\n]*\n\Z")
                    self.assertFalse(os.path.exists(exe))
                    problems.append(f"build refuses: {message}")
                if label in KNOWN_FAILURES:
                    self.assertNotEqual(problems, [], f"{label} passes now: take it out of KNOWN_FAILURES")
                else:
                    self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()
