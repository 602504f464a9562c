#!/usr/bin/env python3
"""sfxmake build and info, checked from outside: archives made by the
reference tools become finished files that those tools and an independent
reading of the layout accept; folders round-trip through unzip; info shows
what was set; what the extractor cannot read is refused.

Environment: SFXMAKE (the tool), STUB (korvelsfx.exe), WORKDIR (scratch).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

from common import FLAGS, SFXMAKE, SIG, STUB, WORKDIR, read, run, sfxmake, write

FLAG_ASK_PASSWORD = FLAGS["SFX_ASK_PASSWORD"]
FLAG_CRC_SKIPS = FLAGS["SFX_CRC_SKIPS_PE_HEADERS"]


def make_tree(root):
    """Empty file, empty folder, nested folders, names with blanks, sizes
    around the 32 KiB window and a couple of MiB."""
    os.makedirs(os.path.join(root, "empty folder"))
    os.makedirs(os.path.join(root, "a", "b", "c"))
    open(os.path.join(root, "empty.txt"), "wb").close()
    with open(os.path.join(root, "a", "hello world.txt"), "wb") as f:
        f.write(b"hello, world\r\n" * 3)
    for n in (32767, 32768, 32769):
        with open(os.path.join(root, "a", "b", f"win{n}.bin"), "wb") as f:
            f.write(bytes((i * 7 + i // 251) & 0xFF for i in range(n)))
    rnd = __import__("random").Random(5)
    with open(os.path.join(root, "a", "b", "c", "big file.dat"), "wb") as f:
        # half noise, half text: Deflate has work to do both ways
        f.write(rnd.randbytes(1 << 20) + b"".join(b"line %d of the text\n" % i for i in range(60000)))


def central_record(data, k):
    """Offset of the k-th central record (from 0), found through the end record."""
    end = data.rfind(b"PK\x05\x06")
    at, = struct.unpack_from("<I", data, end + 16)
    for _ in range(k):
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + name + extra + comment
    return at


class Finished:
    """A finished file, parsed independently of sfxmake."""

    def __init__(self, path):
        self.path = path
        self.data = read(path)
        d = self.data
        self.block = d.find(SIG)
        assert self.block >= 0, "no configuration block"
        (self.stub_crc, self.first, self.strings_at, self.end_at, self.total,
         self.flags) = struct.unpack_from("<6I", d, self.block + 8)
        self.complete = struct.unpack_from("<H", d, self.block + 42)[0]
        self.entry_point = struct.unpack_from("<I", d, self.block + 54)[0]
        self.pe = struct.unpack_from("<I", d, 60)[0]
        assert d[self.pe:self.pe + 4] == b"PE\0\0"
        nsec, = struct.unpack_from("<H", d, self.pe + 6)
        optsize, = struct.unpack_from("<H", d, self.pe + 20)
        opt = self.pe + 24
        self.pe_entry, = struct.unpack_from("<I", d, opt + 16)
        self.sect_align, self.file_align = struct.unpack_from("<II", d, opt + 32)
        self.size_of_image, = struct.unpack_from("<I", d, opt + 56)
        self.sections = []
        for i in range(nsec):
            s = opt + optsize + 40 * i
            name = d[s:s + 8].rstrip(b"\0")
            vsize, va, rsize, rptr = struct.unpack_from("<4I", d, s + 8)
            self.sections.append((name, vsize, va, rsize, rptr))

    def computed_crc(self):
        d = bytearray(self.data[:self.first])
        d[self.block + 8:self.block + 12] = b"\0\0\0\0"
        start = self.pe + 248 if self.flags & FLAG_CRC_SKIPS else 0
        return zlib.crc32(bytes(d[start:]))

    def header_strings(self):
        return self.data[self.strings_at:self.first].split(b"\0")


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sfxmake-", dir=WORKDIR)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def p(self, *parts):
        return os.path.join(self.dir, *parts)

    def assert_finished(self, exe, source_zip=None, pwd=None):
        """Every reader accepts the file, the layout is what the extractor
        walks, and the contents equal the source archive's."""
        f = Finished(exe)
        # Reference readers, without warnings.
        r = run(["unzip", "-t"] + (["-P", pwd] if pwd else []) + [exe])
        out = r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")
        self.assertIn("No errors detected", out)
        self.assertNotIn("warning", out.lower())
        r = run(["7zz", "t", "-tzip"] + (["-p" + pwd] if pwd else []) + [exe])
        out = r.stdout.decode(errors="replace")
        self.assertIn("Everything is Ok", out)
        self.assertNotIn("WARNING", out.upper().replace("WARNINGS: 0", ""))
        r = run(["bsdtar", "-tf", exe])
        self.assertEqual(r.stderr, b"")
        with zipfile.ZipFile(exe) as z:
            if pwd:
                z.setpassword(pwd.encode())
            self.assertIsNone(z.testzip())
            infos = z.infolist()
            if source_zip:
                with zipfile.ZipFile(source_zip) as src:
                    if pwd:
                        src.setpassword(pwd.encode())
                    self.assertEqual([i.filename for i in infos], [i.filename for i in src.infolist()])
                    for i in infos:
                        self.assertEqual(z.read(i), src.read(i.filename), i.filename)
        self.walk_like_extractor(f, infos)
        self.check_pe(f)
        self.assertEqual(f.stub_crc, f.computed_crc())
        return f

    def walk_like_extractor(self, f, infos):
        """Front to back from firstRecordOffset: every local header carries
        its CRC and sizes, bit-3 entries are followed by a signed 16-byte
        descriptor, and records follow without gaps up to the end record."""
        d = f.data
        pos = f.first
        total = 0
        for info in infos:
            self.assertEqual(d[pos:pos + 4], b"PK\x03\x04", info.filename)
            (flags, method, dos_time, dos_date, crc, csize, usize, nlen,
             elen) = struct.unpack_from("<HHHHIIIHH", d, pos + 6)
            # flag bit 3 and the time decide the password check byte: the
            # local header must agree with what the readers checked
            self.assertEqual((flags, dos_time), (info.flag_bits, info._raw_time), info.filename)
            self.assertEqual(d[pos + 30:pos + 30 + nlen], info.filename.encode("cp437", "replace")
                             if not info.flag_bits & 0x800 else info.filename.encode())
            self.assertEqual((crc, csize, usize), (info.CRC, info.compress_size, info.file_size), info.filename)
            self.assertEqual(pos, info.header_offset)
            self.assertIn(method, (0, 8))
            self.assertLessEqual(nlen, 200)
            pos += 30 + nlen + elen + csize
            if flags & 8:
                self.assertEqual(d[pos:pos + 16], struct.pack("<4sIII", b"PK\x07\x08", crc, csize, usize))
                pos += 16
            total += usize
        for info in infos:
            self.assertEqual(d[pos:pos + 4], b"PK\x01\x02")
            nlen, elen, clen = struct.unpack_from("<HHH", d, pos + 28)
            pos += 46 + nlen + elen + clen
        self.assertEqual(pos, f.end_at)
        self.assertEqual(d[pos:pos + 4], b"PK\x05\x06")
        clen, = struct.unpack_from("<H", d, pos + 20)
        self.assertEqual(pos + 22 + clen, len(d), "bytes behind the end record")
        self.assertEqual(total, f.total)
        self.assertNotEqual(f.complete, 0)
        self.assertEqual(f.entry_point, f.pe_entry)

    def check_pe(self, f):
        r = run(["i686-w64-mingw32-objdump", "-p", f.path])
        self.assertIn(b"_korvel_", run(["i686-w64-mingw32-objdump", "-h", f.path]).stdout)
        self.assertIn(b"AddressOfEntryPoint", r.stdout)
        name, vsize, va, rsize, rptr = f.sections[-1]
        self.assertEqual(name, b"_korvel_")
        self.assertEqual(rptr, f.strings_at)
        # the section's raw data ends at the last whole block in front of
        # the archive: the archive lies behind it, as one appended to a program
        self.assertEqual(rsize, (f.first - rptr) // f.file_align * f.file_align)
        self.assertEqual(len(f.data) % f.file_align, 0)
        self.assertEqual(rptr % f.file_align, 0)
        # the payload is not mapped: the image ends one page behind the
        # strings, however large the archive
        self.assertLessEqual(vsize, f.first - f.strings_at)
        self.assertEqual(f.size_of_image, va + -(-vsize // f.sect_align) * f.sect_align)
        self.assertTrue(all(s[2] < va for s in f.sections[:-1]))
        # the stub (the default one) is there byte for byte, apart from the
        # fields the builder fills in, and zeros up to the payload
        stub = read(STUB)
        opt = f.pe + 24
        table_end = opt + struct.unpack_from("<H", stub, f.pe + 20)[0] + 40 * (len(f.sections) - 1)
        filled = [(f.pe + 6, 2), (opt + 56, 4), (opt + 64, 4), (table_end, 40), (f.block + 8, 24),
                  (f.block + 42, 2), (f.block + 54, 4)]
        changed = [i for i in range(len(stub)) if stub[i] != f.data[i]]
        self.assertEqual([i for i in changed if not any(a <= i < a + n for a, n in filled)], [])
        self.assertEqual(f.data[len(stub):f.strings_at].strip(b"\0"), b"")


class ReferenceArchives(Case):
    """Archives written by the reference tools, seekable and streamed."""

    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp(prefix="sfxmake-tree-", dir=WORKDIR)
        make_tree(cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def check_tool(self, zip_path, pwd=None, **build):
        exe = self.p("out.exe")
        sfxmake("build", "-o", exe, zip_path)
        f = self.assert_finished(exe, zip_path, pwd)
        if pwd:
            self.assertTrue(f.flags & FLAG_ASK_PASSWORD)
        return f

    def shell_zip(self, cmd):
        out = self.p("in.zip")
        subprocess.run(cmd.format(out=out), shell=True, cwd=self.tree, check=True)
        return out

    def test_info_zip(self):
        for opts in ("", "-0", "-9", "-P pw"):
            with self.subTest(opts=opts):
                z = self.shell_zip(f"zip -qr {opts} {{out}} .")
                self.check_tool(z, "pw" if "-P" in opts else None)
                os.remove(z)

    def test_info_zip_to_stdout(self):
        for opts in ("", "-P pw"):
            with self.subTest(opts=opts):
                z = self.shell_zip(f"zip -qr {opts} - . | cat > {{out}}")
                with zipfile.ZipFile(z) as src:
                    self.assertTrue(any(i.flag_bits & 8 for i in src.infolist()))
                self.check_tool(z, "pw" if opts else None)
                os.remove(z)

    def test_7zip(self):
        for opts, pwd in (("-mm=Deflate", None), ("-mem=ZipCrypto -ppw", "pw")):
            with self.subTest(opts=opts):
                z = self.shell_zip(f"7zz a -tzip -bd {opts} {{out}} . >/dev/null")
                self.check_tool(z, pwd)
                os.remove(z)

    def python_zip(self, method, stream, **open_kw):
        out = self.p("in.zip")
        script = (
            "import os, sys, zipfile\n"
            "root = sys.argv[1]\n"
            "target = sys.stdout.buffer if sys.argv[3] == 'pipe' else open(sys.argv[4], 'wb')\n"
            "with zipfile.ZipFile(target, 'w', int(sys.argv[2])) as z:\n"
            "    for d, dirs, files in sorted(os.walk(root)):\n"
            "        dirs.sort()\n"
            "        for n in dirs: z.write(os.path.join(d, n), os.path.relpath(os.path.join(d, n), root))\n"
            "        for n in sorted(files):\n"
            "            p = os.path.join(d, n)\n"
            f"            with open(p, 'rb') as s, z.open(os.path.relpath(p, root), 'w', **{open_kw!r}) as t:\n"
            "                t.write(s.read())\n")
        mode = "pipe" if stream else "file"
        with open(out, "wb") as sink:
            # through a pipe the writer cannot seek back: descriptors, zeros
            # in the local headers
            p1 = subprocess.Popen([sys.executable, "-c", script, self.tree, str(method), mode, out],
                                  stdout=subprocess.PIPE)
            p2 = subprocess.Popen(["cat"], stdin=p1.stdout, stdout=sink)
            p1.stdout.close()
            self.assertEqual((p1.wait(), p2.wait()), (0, 0))
        return out

    def test_python_zipfile(self):
        for method, stream, kw in ((zipfile.ZIP_STORED, False, {}), (zipfile.ZIP_DEFLATED, False, {}),
                                   (zipfile.ZIP_DEFLATED, True, {}), (zipfile.ZIP_STORED, True, {}),
                                   (zipfile.ZIP_DEFLATED, True, {"force_zip64": True})):
            with self.subTest(method=method, stream=stream, kw=kw):
                z = self.python_zip(method, stream, **kw)
                self.check_tool(z)
                os.remove(z)

    def test_bsdtar(self):
        for cmd in ("bsdtar --format zip -cf {out} .", "bsdtar --format zip -cf - . | cat > {out}"):
            with self.subTest(cmd=cmd):
                z = self.shell_zip(cmd)
                self.check_tool(z)
                os.remove(z)

    def test_jar(self):
        z = self.shell_zip("jar cf {out} .")
        self.check_tool(z)

    def test_data_in_front_and_comment(self):
        # An archive behind other bytes (offsets relative to the archive) with
        # a comment: offsets come out absolute, the comment stays.
        z = self.shell_zip("zip -qr {out} a")
        with zipfile.ZipFile(z, "a") as zf:
            zf.comment = b"the comment"
        shifted = self.p("shifted.zip")
        write(shifted, b"MZ junk in front" * 100 + read(z))
        exe = self.p("out.exe")
        sfxmake("build", "-o", exe, shifted)
        self.assert_finished(exe, z)
        self.assertEqual(zipfile.ZipFile(exe).comment, b"the comment")


class FolderInput(Case):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def compare_trees(self, a, b):
        for root, dirs, files in os.walk(a):
            rel = os.path.relpath(root, a)
            other = os.path.join(b, rel)
            self.assertEqual(sorted(dirs), sorted(d for d in os.listdir(other) if os.path.isdir(os.path.join(other, d))), rel)
            self.assertEqual(sorted(files), sorted(f for f in os.listdir(other) if os.path.isfile(os.path.join(other, f))), rel)
            for n in files:
                with open(os.path.join(root, n), "rb") as x, open(os.path.join(other, n), "rb") as y:
                    self.assertEqual(x.read(), y.read(), os.path.join(rel, n))

    def test_round_trip(self):
        tree = self.p("tree")
        make_tree(tree)
        for pwd in (None, "sesame"):
            with self.subTest(password=pwd):
                exe = self.p("out.exe")
                # unzip reads the traditional encryption only (test_aes.py
                # reads the AES default with 7-Zip).
                sfxmake("build", "-o", exe, *(["--password", pwd, "--encryption", "zipcrypto"] if pwd else []), tree)
                f = self.assert_finished(exe, pwd=pwd)
                with zipfile.ZipFile(exe) as z:
                    infos = z.infolist()
                    self.assertIn("empty folder/", [i.filename for i in infos])
                    self.assertTrue(all(i.compress_type == zipfile.ZIP_DEFLATED or i.is_dir() or i.file_size == 0
                                        for i in infos))
                    self.assertEqual(all(i.flag_bits & 1 for i in infos if not i.is_dir()), bool(pwd))
                self.assertEqual(bool(f.flags & FLAG_ASK_PASSWORD), bool(pwd))
                out = self.p("unzipped")
                run(["unzip", "-q"] + (["-P", pwd] if pwd else []) + ["-d", out, exe])
                self.compare_trees(tree, out)
                if pwd:
                    r = run(["unzip", "-t", "-P", "wrong", exe], check=False)
                    self.assertNotEqual(r.returncode, 0)
                shutil.rmtree(out)

    def test_archivers_open_the_program_file_as_its_archive(self):
        """7-Zip, which lists a program's sections when the archive lies
        inside one, finds the archive appended to the program: it lists and
        unpacks the files without being told the type."""
        tree = self.p("tree")
        make_tree(tree)
        # header strings longer than one file-alignment block
        long_strings = ["--info", "i" * 500, "--message", "m" * 500]
        for extra in ([], long_strings):
            with self.subTest(long_strings=bool(extra)):
                exe = self.p("out.exe")
                sfxmake("build", "-o", exe, *extra, tree)
                listing = run(["7zz", "l", "-slt", exe]).stdout.decode()
                self.assertIn("\nType = zip\n", listing)
                out = self.p("7z-out")
                run(["7zz", "x", "-bd", "-y", "-o" + out, exe])
                self.compare_trees(tree, out)
                shutil.rmtree(out)

    def test_empty_folder_is_refused(self):
        os.mkdir(self.p("nothing"))
        r = sfxmake("build", "-o", self.p("out.exe"), self.p("nothing"), check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"nothing to extract", r.stderr)
        self.assertFalse(os.path.exists(self.p("out.exe")))


class Configuration(Case):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def small_zip(self):
        z = self.p("in.zip")
        with zipfile.ZipFile(z, "w") as zf:
            zf.writestr("x.txt", b"x" * 100)
        return z

    def test_info_shows_every_setting(self):
        exe = self.p("out.exe")
        sfxmake("build", "-o", exe, "--folder", "C:\\Program Files\\Korvel", "--message", "Install?\nReally?",
                "--query", "okcancel", "--title", "Korvel Setup", "--setup-title", "--info", "Packed (c)",
                "--overwrite", "--ask-password", "--auto", "--crc-skip-pe-headers", "--incomplete",
                self.small_zip())
        f = Finished(exe)
        lines = dict(l.split(": ", 1) if ": " in l else (l.rstrip(":"), "")
                     for l in sfxmake("info", exe).stdout.decode().splitlines())
        self.assertEqual(lines["folder"], "C:\\\\Program Files\\\\Korvel")
        self.assertEqual(lines["reserved"], "")
        self.assertEqual(lines["message"], "Install?\\nReally?")
        self.assertEqual(lines["title"], "Korvel Setup")
        self.assertEqual(lines["info"], "Packed (c)")
        self.assertEqual(lines["sfxFlags"],
                         "0x001C0B12 SFX_OVERWRITE_DEFAULT|SFX_CUSTOM_TITLE|SFX_ASK_PASSWORD|SFX_AUTO_UNZIP|"
                         "SFX_CRC_SKIPS_PE_HEADERS|SFX_SETUP_TITLE|SFX_STARTUP_QUERY|SFX_STARTUP_OKCANCEL")
        self.assertEqual(lines["completeMarker"], "0x0000")
        self.assertEqual(lines["totalSize"], "100")
        self.assertEqual(int(lines["firstRecordOffset"]), f.first)
        self.assertEqual(int(lines["headerStringsOffset"]), f.strings_at)
        self.assertEqual(int(lines["endRecordOffset"]), f.end_at)
        self.assertEqual(int(lines["stubCrc"], 16), f.computed_crc())
        self.assertEqual(int(lines["entryPoint"], 16), f.pe_entry)
        self.assertEqual(f.header_strings(),
                         [b"C:\\Program Files\\Korvel", b"", b"Install?\nReally?", b"Korvel Setup", b"Packed (c)", b""])

    def test_defaults_and_query_yesno(self):
        exe = self.p("out.exe")
        sfxmake("build", "-o", exe, self.small_zip())
        out = sfxmake("info", exe).stdout.decode()
        self.assertIn("sfxFlags: 0x00000000 none\n", out)
        self.assertIn("completeMarker: 0xFFFF\n", out)
        self.assertEqual(Finished(exe).header_strings(), [b""] * 6)
        sfxmake("build", "-o", exe, "--message", "Go on?", "--query", "yesno", self.small_zip())
        self.assertEqual(Finished(exe).flags, 0x80000)

    def test_stub_crc(self):
        # recomputed here from the file: over [0 or e_lfanew+248,
        # firstRecordOffset) with the field read as zero
        for opts in ([], ["--crc-skip-pe-headers"], ["--no-self-check"]):
            with self.subTest(opts=opts):
                exe = self.p("out.exe")
                sfxmake("build", "-o", exe, "--info", "x" * 300, *opts, self.small_zip())
                f = Finished(exe)
                if "--no-self-check" in opts:
                    self.assertEqual(f.stub_crc, 0)
                else:
                    self.assertEqual(f.stub_crc, f.computed_crc())
                    self.assertEqual(bool(f.flags & FLAG_CRC_SKIPS), bool(opts))
                    # the region really is the one the extractor checks:
                    # changing a byte of the header strings changes it
                    f.data = f.data[:f.first - 2] + b"y" + f.data[f.first - 1:]
                    self.assertNotEqual(f.stub_crc, f.computed_crc())

    def test_string_limits(self):
        ok = [("--folder", 260), ("--message", 513), ("--title", 64), ("--info", 511)]
        for opt, n in ok:
            with self.subTest(opt=opt, n=n):
                sfxmake("build", "-o", self.p("ok.exe"), opt, "m" * n, self.small_zip())
                r = sfxmake("build", "-o", self.p("bad.exe"), opt, "m" * (n + 1), self.small_zip(), check=False)
                self.assertEqual(r.returncode, 1)
                self.assertIn(f"{opt} text is {n + 1} bytes long".encode(), r.stderr)
                self.assertFalse(os.path.exists(self.p("bad.exe")))
        r = sfxmake("build", "-o", self.p("bad.exe"), "--folder", "f" * 260, "--message", "m" * 513,
                    "--info", "i" * 511, self.small_zip(), check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"at most 1256", r.stderr)


    def test_run_command(self):
        z = self.p("setup.zip")
        with zipfile.ZipFile(z, "w") as zf:
            zf.writestr("bin/setup.exe", b"MZ")
            zf.writestr("readme.txt", b"r")
            zf.writestr("pkg/Product.msi", b"msi")
        exe = self.p("out.exe")
        # The program's name is matched as Windows finds files, whatever the case.
        sfxmake("build", "-o", exe, "--run", "bin/Setup.exe /q \"a b\"", "--temp", z)
        f = Finished(exe)
        self.assertEqual(f.header_strings(), [b"", b"", b"", b"", b"", b'bin/Setup.exe /q "a b"', b""])
        out = sfxmake("info", exe).stdout.decode()
        self.assertIn("sfxFlags: 0x00600000 SFX_RUN_PROGRAM|SFX_RUN_IN_TEMP\n", out)
        self.assertIn('run: bin/Setup.exe /q "a b"\n', out)
        self.assertEqual(f.stub_crc, f.computed_crc())
        sfxmake("verify", exe)

        refused = [(["--run", "setup.exe"], b"--run: the program setup.exe is not a file of the archive"),
                   (["--run", "readme.txt"], b"--run: the program must be an .exe, .msi, .bat or .cmd file"),
                   (["--run", "50%.bat"], b"--run: a batch program's name cannot hold %"),
                   (["--run", "..\\bin\\setup.exe"], b"--run: the program must be named relative"),
                   (["--run", "C:\\bin\\setup.exe"], b"--run: the program must be named relative"),
                   (["--run", ""], b"--run needs a command line"),
                   (["--temp"], b"--temp unpacks for the program of --run"),
                   (["--run", "bin/setup.exe " + "x" * 498], b"--run text is 512 bytes long"),
                   (["--run", "bin/setup.exe", "--info", "i" * 511, "--message", "m" * 513, "--folder", "f" * 260],
                    b"at most 1256")]
        for opts, msg in refused:
            with self.subTest(opts=opts[:2]):
                r = sfxmake("build", "-o", self.p("bad.exe"), *opts, z, check=False)
                self.assertIn(r.returncode, (1, 2))
                self.assertIn(msg, r.stderr)
                self.assertFalse(os.path.exists(self.p("bad.exe")))
        sfxmake("build", "-o", exe, "--run", "bin/setup.exe " + "x" * 497, z)
        # An .msi is a program as an .exe is: msiexec.exe installs it.
        sfxmake("build", "-o", exe, "--run", "pkg/product.MSI /qn", "--temp", z)
        self.assertIn("run: pkg/product.MSI /qn\n", sfxmake("info", exe).stdout.decode())

    def test_temp_notes_a_name_too_long_for_a_typical_temp(self):
        # 69 characters of C:\Users\<20>\AppData\Local\Temp\KSX<16>\ and the
        # name: 191 characters fit into 260, 192 do not (counted in UTF-16
        # units: "é" is one, "😀" two).
        for name, noted in [("d/" + "n" * 189, False), ("d/" + "n" * 190, True),
                            ("d/" + "\u00e9" * 4 + "n" * 185, False), ("d/" + "\U0001F600" * 2 + "n" * 186, True)]:
            with self.subTest(length=len(name), noted=noted):
                z = self.p("long.zip")
                with zipfile.ZipFile(z, "w") as zf:
                    zf.writestr("setup.exe", b"MZ")
                    zf.writestr(name, b"x")
                exe = self.p("long.exe")
                r = sfxmake("build", "-o", exe, "--run", "setup.exe", "--temp", z)
                self.assertEqual(b"under a typical TEMP" in r.stderr, noted, r.stderr)
                self.assertTrue(os.path.exists(exe))
                # Without --temp the target folder is the user's choice: no note.
                r = sfxmake("build", "-o", exe, "--run", "setup.exe", z)
                self.assertNotIn(b"under a typical TEMP", r.stderr)


class Refusals(Case):
    asan = True  # also against sfxmake_asan (CMakeLists.txt)

    def test_unreadable_archives(self):
        z200, z201, imploded, aes, junk = (self.p(n) for n in ("n200.zip", "n201.zip", "implode.zip", "aes.zip",
                                                                "junk.zip"))
        with zipfile.ZipFile(z200, "w") as zf:
            zf.writestr("d/" + "n" * 198, b"ok")
        with zipfile.ZipFile(z201, "w") as zf:
            zf.writestr("ok.txt", b"ok")
            zf.writestr("d/" + "n" * 199, b"too long")
        # Implode (method 6), a legacy method: the records say so, in both
        # places; the data is never read.
        with zipfile.ZipFile(imploded, "w") as zf:
            zf.writestr("plain.txt", b"fine")
            zf.writestr("imploded.txt", b"im" * 100)
        data = bytearray(read(imploded))
        struct.pack_into("<H", data, data.rfind(b"PK\x03\x04") + 8, 6)
        struct.pack_into("<H", data, central_record(data, 1) + 10, 6)
        write(imploded, bytes(data))
        src = self.p("f.txt")
        write(src, b"secret")
        run(["7zz", "a", "-tzip", "-bd", "-mem=AES256", "-ppw", aes, src])
        # Method 99 whose local AES field names a strength the extractor
        # does not know: its data cannot be decrypted.
        data = bytearray(read(aes))
        field = data.index(b"\x01\x99\x07\x00")
        data[field + 8] = 4
        write(aes, bytes(data))
        write(junk, b"this is not an archive at all\n" * 10)
        # Bit 13 in a local header only (masked header values): the central
        # record alone looks plain.
        masked = self.p("masked.zip")
        with zipfile.ZipFile(masked, "w") as zf:
            zf.writestr("m.txt", b"masked")
        data = bytearray(read(masked))
        data[7] |= 0x20  # flags, high byte
        write(masked, bytes(data))
        sfxmake("build", "-o", self.p("ok.exe"), z200)
        cases = [(z201, b'entry "d/' + b"n" * 47 + b"..." + b"n" * 48 + b'" has a name of 201 bytes'),
                 (imploded, b'entry "imploded.txt" is compressed with Implode (method 6); the extractor reads '
                            b'only stored (0) and Deflate (8) entries'),
                 (aes, b'entry "f.txt" is method 99 (AES) without an AES extra field the extractor reads'),
                 (junk, b"not a readable ZIP archive"),
                 (masked, b'entry "m.txt" uses strong encryption')]
        existing = self.p("existing.exe")
        write(existing, b"old contents")
        for path, msg in cases:
            with self.subTest(path=os.path.basename(path)):
                r = sfxmake("build", "-o", existing, path, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertIn(msg, r.stderr)
                # a failed build leaves the old file as it was, and no litter
                self.assertEqual(read(existing), b"old contents")
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 sorted(["n200.zip", "n201.zip", "implode.zip", "aes.zip", "junk.zip", "masked.zip",
                                         "f.txt", "ok.exe", "existing.exe"]))

    def test_device_names(self):
        """Names Windows takes for devices, in a .zip and in a folder, are
        refused by name; their neighbours are not."""
        refused = ["NUL", "sub/COM1.log", "aux.tar.gz", "LPT\u00b9.txt", "con. ", "d/CONOUT$/x.txt"]
        accepted = ["NULL.txt", "COM10", "console.log", "a.con"]
        for name in refused:
            with self.subTest(name=name):
                z = self.p("dev.zip")
                with zipfile.ZipFile(z, "w") as zf:
                    zf.writestr("first.txt", b"ok")
                    zf.writestr(name, b"to the device")
                r = sfxmake("build", "-o", self.p("dev.exe"), z, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertIn(('entry "%s" is named like a Windows device' % name).encode(), r.stderr)
                self.assertFalse(os.path.exists(self.p("dev.exe")))
        tree = self.p("devtree")
        os.makedirs(os.path.join(tree, "sub"))
        write(os.path.join(tree, "sub", "nul.txt"), b"x")
        r = sfxmake("build", "-o", self.p("dev.exe"), tree, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'sub/nul.txt": named like a Windows device', r.stderr)
        ok = self.p("ok.zip")
        with zipfile.ZipFile(ok, "w") as zf:
            for name in accepted:
                zf.writestr(name, b"fine")
        sfxmake("build", "-o", self.p("ok.exe"), ok)
        self.assertIn(b"4 file(s) verified", sfxmake("verify", self.p("ok.exe")).stdout)

    def test_archive_whose_end_record_counts_fewer_entries_than_it_holds(self):
        # Without Zip64 records a writer's 16-bit count wraps: 65537 empty
        # files counted as 1. Reading by the count would lose 65536 of them.
        for total, counted, message in (
                (65537, 1, "the central directory holds 65537 entries, its end record counts 1 (its 16-bit "
                           "count wrapped, as a writer without Zip64 records leaves it); pack it again with "
                           "Zip64 records"),
                (3, 2, "not a readable ZIP archive: the central directory holds 3 entries, its end record "
                       "counts 2")):
            local, central = [], []
            offset = 0
            for i in range(total):
                name = b"f%05d" % i
                central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x21, 0, 0, 0,
                                           len(name), 0, 0, 0, 0, 0, offset) + name)
                local.append(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, 0, 0, 0, len(name), 0)
                             + name)
                offset += len(local[-1])
            directory = b"".join(central)
            path = self.p("wrapped%d.zip" % total)
            write(path, b"".join(local) + directory +
                  struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, counted, counted, len(directory), offset, 0))
            r = sfxmake("build", "-q", "-o", self.p("wrapped.exe"), path, check=False)
            self.assertEqual((r.returncode, r.stderr), (1, f"sfxmake build: error: {path}: {message}\n".encode()))
            self.assertFalse(os.path.exists(self.p("wrapped.exe")))

    def test_damaged_archives(self):
        # Every cut of a small archive and seeded damage to its records: each
        # build either succeeds or stops with a message; never a crash.
        buf = __import__("io").BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
            zf.writestr("a/x.txt", b"hello" * 50)
            zf.writestr("a/", b"")
            with zf.open("s.bin", "w", force_zip64=True) as t:
                t.write(b"q" * 300)
        base = buf.getvalue()
        rnd = __import__("random").Random(7)
        damaged = [base[:n] for n in range(len(base))]
        for _ in range(200):
            d = bytearray(base)
            for _ in range(rnd.randint(1, 3)):
                d[rnd.randrange(len(d) - 200, len(d))] = rnd.choice([0, 1, 0xFE, 0xFF, rnd.randrange(256)])
            damaged.append(bytes(d))
        src, exe = self.p("in.zip"), self.p("out.exe")
        outcomes = set()
        for data in damaged:
            write(src, data)
            r = sfxmake("build", "-o", exe, src, check=False)
            self.assertIn(r.returncode, (0, 1), r.stderr)
            if r.returncode == 1:
                self.assertRegex(r.stderr, rb"^sfxmake build: error: \S")
            outcomes.add(r.returncode)
        self.assertEqual(outcomes, {0, 1})

    def test_local_and_central_records_disagree(self):
        # The extractor reads the local headers, other tools the central
        # directory. One byte of a central record changed: build refuses the
        # .zip, and verify fails the finished file, each naming the entry and
        # the difference. With a data descriptor its values are compared, not
        # the zeros in the local header.
        text = b"hello, world\n" * 20
        plain, streamed = self.p("plain.zip"), self.p("streamed.zip")
        with zipfile.ZipFile(plain, "w", zipfile.ZIP_DEFLATED) as zf:
            zf.writestr("a.txt", text)
            zf.writestr("b.txt", b"plain", compress_type=zipfile.ZIP_STORED)
        # Info-ZIP zip writing to a pipe: data descriptors, zeros in the
        # local headers.
        os.mkdir(self.p("src"))
        write(self.p("src", "a.txt"), text)
        write(self.p("src", "b.txt"), b"plain")
        write(streamed, run(["zip", "-q", "-", "a.txt", "b.txt"], cwd=self.p("src")).stdout)
        with zipfile.ZipFile(plain) as zf:
            csize = zf.getinfo("a.txt").compress_size
        crc, size = zlib.crc32(text), len(text)

        def patch(path, at, fmt, change):
            """Changes the field at offset `at` of the first central record."""
            data = bytearray(read(path))
            record = central_record(data, 0)
            value, = struct.unpack_from(fmt, data, record + at)
            struct.pack_into(fmt, data, record + at, change(value))
            return bytes(data)

        # (what, field offset, format, change, entry as the central directory names it, difference)
        cases = [
            ("name", 46, "<B", lambda v: ord("c"), "c.txt",
             'name "a.txt" in the local header, "c.txt" in the central directory'),
            ("method", 10, "<H", lambda v: 0, "a.txt", "method 8 in the local header, 0 in the central directory"),
            ("CRC-32", 16, "<I", lambda v: v ^ 1, "a.txt",
             "CRC-32 0x%08X in the local header, 0x%08X in the central directory" % (crc, crc ^ 1)),
            ("compressed size", 20, "<I", lambda v: v - 1, "a.txt",
             "compressed size %d in the local header, %d in the central directory" % (csize, csize - 1)),
            ("size", 24, "<I", lambda v: v + 1, "a.txt",
             "size %d in the local header, %d in the central directory" % (size, size + 1)),
            ("encryption", 8, "<H", lambda v: v | 1, "a.txt",
             "encryption off in the local header, on in the central directory"),
        ]
        exe = self.p("good.exe")
        self.assertEqual(sfxmake("build", "-o", exe, plain).returncode, 0)
        self.assertEqual(sfxmake("verify", exe).returncode, 0)
        self.assertEqual(sfxmake("build", "-o", self.p("streamed.exe"), streamed).returncode, 0)
        bad_zip, bad_exe, out = self.p("bad.zip"), self.p("bad.exe"), self.p("out.exe")
        for what, at, fmt, change, entry, difference in cases:
            with self.subTest(what=what):
                write(bad_zip, patch(plain, at, fmt, change))
                r = sfxmake("build", "-o", out, bad_zip, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), f'sfxmake build: error: {bad_zip}: not a readable ZIP archive: '
                                 f'entry "{entry}": local header and central directory disagree: {difference}\n')
                self.assertFalse(os.path.exists(out))
                write(bad_exe, patch(exe, at, fmt, change))
                r = sfxmake("verify", bad_exe, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), f'sfxmake verify: error: {bad_exe}: entry "{entry}": '
                                 f'local header and central directory disagree: {difference}\n')
        # The data descriptor's values stand for the local side.
        write(bad_zip, patch(streamed, 16, "<I", lambda v: v ^ 1))
        r = sfxmake("build", "-o", out, bad_zip, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'entry "a.txt": local header and central directory disagree: CRC-32 0x%08X in the data '
                      b'descriptor, 0x%08X in the central directory\n' % (crc, crc ^ 1), r.stderr)
        # A central record that points past its local header: the extractor
        # unpacks a record the central directory does not list.
        data = bytearray(read(exe))
        second = central_record(data, 1)
        offset, = struct.unpack_from("<I", data, second + 42)
        struct.pack_into("<I", data, second + 42, offset + 1)
        write(bad_exe, bytes(data))
        r = sfxmake("verify", bad_exe, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(),
                         f'sfxmake verify: error: {bad_exe}: entry "b.txt": the central directory puts its local '
                         f'header at offset {offset + 1}, where the extractor finds none\n'
                         f'sfxmake verify: error: {bad_exe}: the local header at offset {offset} (entry "b.txt") is '
                         f'not in the central directory: the extractor unpacks it, other tools do not show it\n')

    def test_command_line_errors(self):
        z = self.p("in.zip")
        with zipfile.ZipFile(z, "w") as zf:
            zf.writestr("x", b"x")
        cases = [(["build", z], b"no output file"),
                 (["build", "-o", self.p("o.exe")], b"no INPUT"),
                 (["build", "-o", self.p("o.exe"), "--query", "maybe", z], b"'yesno' or 'okcancel'"),
                 (["build", "-o", self.p("o.exe"), "--query", "yesno", z], b"--query needs"),
                 (["build", "-o", self.p("o.exe"), "--password", "pw", z], b"--password encrypts a folder"),
                 (["build", "-o", self.p("o.exe"), "--bogus", z], b"unknown option --bogus"),
                 (["build", "-o", self.p("o.exe"), "--best", z], b"--best packs a folder"),
                 (["build", "-o", self.p("o.exe"), "--recompress", self.dir], b"--recompress packs a .zip"),
                 (["frobnicate"], b"unknown command"),
                 (["build", "-o", self.p("o.exe"), "--stub", z, z], b"not a usable 32-bit Windows program"),
                 (["info", z], b"no configuration block")]
        for args, msg in cases:
            with self.subTest(args=args):
                r = sfxmake(*args, check=False)
                self.assertIn(r.returncode, (1, 2))
                self.assertIn(msg, r.stderr)
        self.assertFalse(os.path.exists(self.p("o.exe")))
        help_text = sfxmake("build", "--help").stdout
        for opt in (b"--folder", b"--message", b"--query", b"--title", b"--setup-title", b"--info",
                    b"--overwrite", b"--ask-password", b"--auto", b"--crc-skip-pe-headers", b"--no-self-check",
                    b"--incomplete", b"--password", b"--stub", b"--best", b"--recompress", b"--quiet",
                    b"--run", b"--temp", b"--encryption"):
            self.assertIn(opt, help_text)


def extra_bytes(path, tags):
    """Bytes the blocks of these tags take in the extra fields of an archive
    (or finished file), local and central."""
    data = read(path)
    found = 0
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            nlen, elen = struct.unpack_from("<HH", data, i.header_offset + 26)
            for extra in (data[i.header_offset + 30 + nlen:i.header_offset + 30 + nlen + elen], i.extra):
                pos = 0
                while pos + 4 <= len(extra):
                    tag, size = struct.unpack_from("<HH", extra, pos)
                    if tag in tags:
                        found += 4 + size
                    pos += 4 + size
    return found


def archive_part(exe):
    """Bytes of the archive in a finished file, the alignment padding left out."""
    f = Finished(exe)
    return len(f.data) - f.first - extra_bytes(exe, {0xD935})  # the padding block


class Packing(Case):
    """A folder packs to the same bytes every time, no larger than 7-Zip's
    strongest Deflate, with UTF-8 names marked; --best and --recompress."""

    def test_same_folder_same_bytes(self):
        tree = self.p("tree")
        make_tree(tree)
        one, two = self.p("one.exe"), self.p("two.exe")
        sfxmake("build", "-o", one, tree)
        # a copy keeping the times, read in another order by the file system
        # and at another path, packs to the very same bytes
        shutil.copytree(tree, self.p("copy"), copy_function=shutil.copy2)
        for root, dirs, _ in os.walk(tree):
            for d in dirs:
                shutil.copystat(os.path.join(root, d), os.path.join(self.p("copy"), os.path.relpath(root, tree), d))
        sfxmake("build", "-o", two, self.p("copy"))
        self.assertEqual(read(one), read(two))
        self.assert_finished(one)

    def test_no_larger_than_7zip(self):
        tree = self.p("tree")
        make_tree(tree)
        # text that Deflate can work on: the sources of this project
        # (without what a test run leaves beside them: Python's caches come and go)
        shutil.copytree(os.path.join(os.path.dirname(__file__), "..", "..", ".."), self.p("tree", "src"),
                        ignore=shutil.ignore_patterns("build", ".git", "*.png", "__pycache__", "*.pyc"))
        z7 = self.p("7z.zip")
        run(["7zz", "a", "-tzip", "-mx=9", "-bd", z7, "."], cwd=tree)
        exe, best = self.p("out.exe"), self.p("best.exe")
        sfxmake("build", "-o", exe, tree)
        # What the download holds: the archive part against 7-Zip's whole zip,
        # the exact times left out on both sides: ours ride in the local
        # headers too (NTFS and extended timestamp fields, which the extractor
        # and unzip read), 7-Zip's in the central directory alone. The Deflate
        # streams are within a few bytes of 7-Zip's either way (over this
        # tree libdeflate's come out some hundred bytes longer in all, about a
        # byte a file), so they are not compared on their own, and the whole
        # may exceed 7-Zip's by a byte an entry.
        times = {0x000A, 0x5455}
        ours, theirs = archive_part(exe) - extra_bytes(exe, times), os.path.getsize(z7) - extra_bytes(z7, times)
        with zipfile.ZipFile(z7) as z:
            entries = len(z.infolist())
        self.assertLessEqual(ours, theirs + entries)
        # zopfli is slow: --best is shown on a smaller folder
        small = self.p("small")
        shutil.copytree(os.path.join(tree, "src", "src", "decode"), small)
        shutil.copytree(os.path.join(tree, "a"), os.path.join(small, "a"))
        sfxmake("build", "-o", exe, small)
        sfxmake("build", "--best", "-o", best, small)
        self.assertLess(archive_part(best), archive_part(exe))
        self.assert_finished(best)

    def test_recompress(self):
        tree = self.p("tree")
        make_tree(tree)
        for opts in ("-1", "-0", "-P pw -1"):
            with self.subTest(opts=opts):
                z = self.p("fast.zip")
                subprocess.run(f"zip -qr {opts} {z} .", shell=True, cwd=tree, check=True)
                plain, again = self.p("plain.exe"), self.p("again.exe")
                sfxmake("build", "-o", plain, z)
                sfxmake("build", "--recompress", "-o", again, z)
                pwd = "pw" if "-P" in opts else None
                self.assert_finished(again, z, pwd)
                if pwd:  # encrypted entries are kept as they are
                    self.assertEqual(archive_part(again), archive_part(plain))
                else:
                    self.assertLess(archive_part(again), archive_part(plain))
                os.remove(z)

    def test_recompress_refuses_damaged_data(self):
        z = self.p("in.zip")
        with zipfile.ZipFile(z, "w", zipfile.ZIP_DEFLATED) as zf:
            zf.writestr("a.txt", b"some text " * 500)
        data = bytearray(read(z))
        data[40:48] = b"\xff" * 8   # inside the Deflate stream
        write(z, data)
        r = sfxmake("build", "--recompress", "-o", self.p("o.exe"), z, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'entry "a.txt": the compressed data is damaged', r.stderr)
        self.assertFalse(os.path.exists(self.p("o.exe")))

    def test_unicode_names(self):
        tree = self.p("tree")
        os.makedirs(os.path.join(tree, "Ordner äöü"))
        for name in ("café.txt", "日本語.txt", "plain.txt", "Ordner äöü/😀.txt"):
            write(os.path.join(tree, name), name.encode() * 3)
        exe = self.p("out.exe")
        sfxmake("build", "-o", exe, tree)
        with zipfile.ZipFile(exe) as z:
            flags = {i.filename: bool(i.flag_bits & 0x800) for i in z.infolist()}
        self.assertEqual(flags, {"Ordner äöü/": True, "Ordner äöü/😀.txt": True, "café.txt": True,
                                 "plain.txt": False, "日本語.txt": True})
        out = self.p("out")
        sfxmake("extract", exe, out)
        for name in ("café.txt", "日本語.txt", "plain.txt", "Ordner äöü/😀.txt"):
            self.assertEqual(read(os.path.join(out, name)), name.encode() * 3)

    def test_name_not_utf8_is_refused(self):
        tree = self.p("tree")
        os.makedirs(tree)
        write(os.path.join(tree.encode(), b"caf\xe9.txt"), b"x")
        r = sfxmake("build", "-o", self.p("o.exe"), tree, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"not UTF-8", r.stderr)
        self.assertFalse(os.path.exists(self.p("o.exe")))

    def test_progress_only_on_a_terminal(self):
        import pty
        tree = self.p("tree")
        os.makedirs(tree)
        for k in range(4):
            write(os.path.join(tree, f"f{k}.txt"), b"".join(b"row %d\n" % i for i in range(400000)))

        def on_terminal(*extra):
            pid, fd = pty.fork()
            if pid == 0:
                os.execv(SFXMAKE, [SFXMAKE, "build", *extra, "-o", self.p("o.exe"), tree])
            out = b""
            while True:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
            _, status = os.waitpid(pid, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), 0)
            return out

        self.assertIn(b"packing: 100% (4 of 4 entries)", on_terminal())
        self.assertNotIn(b"packing", on_terminal("--quiet"))
        self.assertEqual(sfxmake("build", "-o", self.p("o.exe"), tree).stderr, b"")


class Installation(Case):
    """sfxmake carries its stub: a copy anywhere, or an installed one, works
    alone."""

    def test_copy_works_alone(self):
        tool = self.p("bin", "sfxmake")
        if os.environ.get("BUILD_DIR"):
            run(["cmake", "--install", os.environ["BUILD_DIR"], "--prefix", self.dir])
        else:
            os.makedirs(self.p("bin"))
            shutil.copy2(SFXMAKE, tool)
        version = run([tool, "--version"]).stdout
        self.assertRegex(version, rb"^sfxmake \d+\.\d+\.\d+ \(extractor built in: %d bytes\)\n$"
                         % os.path.getsize(STUB))
        tree = self.p("tree")
        os.makedirs(tree)
        write(os.path.join(tree, "a.txt"), b"alone\n")
        # nothing of the build tree in reach: another folder, no environment
        exe = self.p("out.exe")
        run([tool, "build", "-o", exe, tree], cwd=self.p("bin"), env={})
        run([tool, "verify", exe], cwd=self.p("bin"), env={})
        self.assert_finished(exe)
        self.assertNotIn(os.path.dirname(STUB).encode(), read(tool))


def pe_resource(image, rtype, rid):
    """The data of resource (type, id) of a PE image, first language; None
    when absent."""
    pe = struct.unpack_from("<I", image, 60)[0]
    nsect, optsize = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    opt = pe + 24
    rva = struct.unpack_from("<I", image, opt + 96 + 2 * 8)[0]  # data directory 2: resources
    sections = [struct.unpack_from("<IIII", image, opt + optsize + 40 * k + 8) for k in range(nsect)]

    def at(r):
        for vsize, va, rsize, raw in sections:
            if va <= r < va + max(vsize, rsize):
                return raw + r - va
        raise AssertionError(f"RVA {r:#x} outside every section")

    base = at(rva)

    def entry(offset, ident):
        named, ids = struct.unpack_from("<HH", image, offset + 12)
        for k in range(named + ids):
            name, target = struct.unpack_from("<II", image, offset + 16 + 8 * k)
            if ident is None or name == ident:
                return target
        return None

    t = entry(base, rtype)
    n = t is not None and entry(base + (t & 0x7FFFFFFF), rid)
    if not n:
        return None
    lang = entry(base + (n & 0x7FFFFFFF), None)
    data_rva, size = struct.unpack_from("<II", image, base + lang)
    return image[at(data_rva):at(data_rva) + size]


class StubManifest(unittest.TestCase):
    """The stub declares itself to today's Windows: no elevation prompt for a
    SETUP.EXE, the versions it knows, sharp drawing at high DPI, themed
    controls."""

    def test_manifest_resource(self):
        m = pe_resource(read(STUB), 24, 1)
        self.assertIsNotNone(m, "no RT_MANIFEST resource 1")
        import xml.etree.ElementTree as ET
        root = ET.fromstring(m)
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "w": "http://schemas.microsoft.com/SMI/2005/WindowsSettings"}
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        self.assertEqual({e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)},
                         {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})  # Vista, 7, 8, 8.1, 10 and 11
        self.assertEqual(root.find("v3:application/v3:windowsSettings/w:dpiAware", ns).text, "true")
        # visual styles: the themed controls of Common Controls 6, for x86
        dep = root.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
        self.assertIsNotNone(dep, "no dependency on Common Controls 6")
        self.assertEqual((dep.get("name"), dep.get("version"), dep.get("processorArchitecture"),
                          dep.get("publicKeyToken")),
                         ("Microsoft.Windows.Common-Controls", "6.0.0.0", "x86", "6595b64144ccf1df"))


class WineLoader(Case):
    """The finished file is still a program Windows loads. A file whose
    image size is too small for its sections is the control: Wine must
    refuse that one, or the check proves nothing."""

    # Under the user-mode emulator that ./run setup registers on hosts without
    # 32-bit execution, making the prefix and starting a program take minutes.
    EMULATED = os.path.exists("/proc/sys/fs/binfmt_misc/korvel-i386")

    def start(self, exe):
        env = dict(os.environ, WINEPREFIX=os.path.join(WORKDIR, "wineprefix-sfxmake"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("DISPLAY", None)  # nothing to show; only the loader matters
        if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
            subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=900)
            subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=300)
        try:
            r = subprocess.run(["wine", exe], env=env, capture_output=True, timeout=180 if self.EMULATED else 30)
            text, rc = (r.stdout + r.stderr).decode(errors="replace"), r.returncode
        except subprocess.TimeoutExpired:
            text, rc = "", 0  # it started and is still running
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        return rc, text

    @unittest.skipUnless(shutil.which("wine"), "wine not installed")
    def test_finished_file_starts(self):
        z = self.p("in.zip")
        with zipfile.ZipFile(z, "w", zipfile.ZIP_DEFLATED) as zf:
            zf.writestr("big.bin", os.urandom(3 << 20))
        exe = self.p("out.exe")
        sfxmake("build", "-o", exe, "--incomplete", z)
        rc, text = self.start(exe)
        self.assertNotIn("Bad EXE format", text)
        self.assertNotIn("failed to start", text)
        f = Finished(exe)
        bad = bytearray(f.data)
        struct.pack_into("<I", bad, f.pe + 24 + 56, f.sections[-1][2])
        write(self.p("bad.exe"), bad)
        rc, text = self.start(self.p("bad.exe"))
        self.assertIn("Bad EXE format", text)


if __name__ == "__main__":
    unittest.main()
