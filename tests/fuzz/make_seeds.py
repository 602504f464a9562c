#!/usr/bin/env python3
"""Makes the fuzz targets' seed corpora from archives that real tools write.

usage: make_seeds.py OUTDIR SFXMAKE STUB

OUTDIR/archive  .zip files: Info-ZIP zip (Deflate, stored, encrypted, streamed
                from a pipe, split), 7-Zip, Python's zipfile (plain and
                streamed with data descriptors), bsdtar
OUTDIR/inflate  raw Deflate streams: zlib at several levels and strategies,
                and every Deflate entry's data of the archives above
OUTDIR/reader   finished files: each archive built by sfxmake, its 97 KiB
                extractor replaced by a small stand-in that passes the same
                checks (so mutations land in the parts that are read), behind
                the 16-byte control block of fuzz_reader; spanned sets too; two of
                them again in the Zip64 form (zip64_form)
OUTDIR/aes      inputs of fuzz_aes: each key strength with data of a few
                lengths around the cipher's 16-byte and the hash's 64-byte
                blocks

Nothing here is committed: the corpora are made again at fuzz time.
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import korvel_sources as sources  # noqa: E402

SIG = sources.sfx_signature()
SFX_SPANNED = sources.sfx_flags()["SFX_SPANNED"]
SFX_EXE_VOLUMES = sources.sfx_flags()["SFX_EXE_VOLUMES"]
OPT = 64 + 24   # the stand-in's optional header


def run(cmd, cwd=None, stdin=None):
    r = subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True)
    if r.returncode not in (0, 1):
        print("make_seeds: skipped", " ".join(map(str, cmd)), r.stderr.decode(errors="replace")[:200], file=sys.stderr)
        return None
    return r


def make_tree(root):
    rnd = random.Random(7)
    os.makedirs(os.path.join(root, "docs", "deep"))
    os.makedirs(os.path.join(root, "empty"))
    words = [b"alpha", b"beta", b"gamma", b"delta", b"korvel", b"setup", b"\r\n"]
    with open(os.path.join(root, "readme.txt"), "wb") as f:
        f.write(b" ".join(rnd.choice(words) for _ in range(900)))
    with open(os.path.join(root, "docs", "data.bin"), "wb") as f:
        f.write(bytes(rnd.randrange(256) for _ in range(1500)))
    with open(os.path.join(root, "docs", "deep", "zeros.dat"), "wb") as f:
        f.write(b"\0" * 5000)
    open(os.path.join(root, "docs", "empty.txt"), "wb").close()


def raw_deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


def deflate_entries(zip_bytes):
    """The raw data of each Deflate entry, found through the local headers."""
    out = []
    try:
        zf = zipfile.ZipFile(io.BytesIO(zip_bytes))
        for info in zf.infolist():
            if info.compress_type != 8 or info.flag_bits & 1:
                continue
            at = info.header_offset
            name_len, extra_len = struct.unpack_from("<HH", zip_bytes, at + 26)
            start = at + 30 + name_len + extra_len
            out.append(zip_bytes[start:start + info.compress_size])
    except Exception:
        pass
    return out


def control(target=0, self_at=0, overwrite=False, password=b"", fix_crc=False, seed=1, disks=1, sizes=()):
    b0 = target | self_at << 3 | (0x20 if overwrite else 0) | (0x40 if password else 0) | (0x80 if fix_crc else 0)
    sizes = list(sizes) + [0] * (3 - len(sizes))
    return bytes([b0, seed, len(password), disks - 1]) + struct.pack("<III", *sizes) + password


def small_stub_file(exe, end_moves=True):
    """The finished file with the extractor replaced by a small stand-in:
    DOS header, PE32 headers with the entry point, the configuration block,
    then the header strings and what follows them, unchanged. The end
    record's offset moves with them unless the archive lies in a file of its
    own (end_moves False)."""
    at = exe.find(SIG)
    cfg = bytearray(exe[at:at + 60])
    stub_crc, first, strings, end, total, flags = struct.unpack_from("<IIIIII", cfg, 8)
    entry = struct.unpack_from("<I", cfg, 54)[0]
    keep_from = strings if strings else first
    stand_in = bytearray(64 + 248)
    stand_in[0:2] = b"MZ"
    struct.pack_into("<I", stand_in, 60, 64)
    stand_in[64:68] = b"PE\0\0"
    struct.pack_into("<H", stand_in, OPT, 0x10B)         # PE32, 16 directory entries
    struct.pack_into("<I", stand_in, OPT + 92, 16)
    struct.pack_into("<I", stand_in, 64 + 40, entry)
    head = len(stand_in) + 60
    shift = head - keep_from
    struct.pack_into("<I", cfg, 12, first + shift)
    struct.pack_into("<I", cfg, 16, strings + shift if strings else 0)
    struct.pack_into("<I", cfg, 20, end + shift if end and end_moves else end)
    out = bytearray(stand_in + cfg + exe[keep_from:])
    if stub_crc:
        region = bytearray(out[:first + shift])
        region[len(stand_in) + 8:len(stand_in) + 12] = b"\0\0\0\0"
        start = 64 + 248 if flags & 0x800 else 0
        struct.pack_into("<I", out, len(stand_in) + 8, zlib.crc32(bytes(region[start:])))
    return bytes(out)


def zip64_form(finished):
    """The finished file with its records in the Zip64 form: every local
    header's sizes 0xFFFFFFFF with a Zip64 field (the sizes in 64 bits) in
    front of its extra field, data descriptors with 64-bit sizes, and a Zip64
    end record and locator in front of the end record, whose offset the
    configuration block follows (small_stub_file computes the self check's
    CRC-32 afterwards). The central records stay as they are: the extractor
    steps over them."""
    cfg = finished.find(SIG)
    first, end = struct.unpack_from("<I", finished, cfg + 12)[0], struct.unpack_from("<I", finished, cfg + 20)[0]
    out, at = bytearray(finished[:first]), first
    while finished[at:at + 4] == b"PK\3\4":
        flags, = struct.unpack_from("<H", finished, at + 6)
        crc, csize, usize, nlen, elen = struct.unpack_from("<IIIHH", finished, at + 14)
        body = at + 30 + nlen + elen
        field = struct.pack("<HHQQ", 1, 16, usize, csize)
        out += finished[at:at + 18] + struct.pack("<IIHH", 0xFFFFFFFF, 0xFFFFFFFF, nlen, elen + len(field))
        out += finished[at + 30:at + 30 + nlen] + field + finished[at + 30 + nlen:body + csize]
        at = body + csize
        if flags & 8:
            out += struct.pack("<IIQQ", 0x08074B50, crc, csize, usize)
            at += 16
    central = len(out)
    out += finished[at:end]
    count, = struct.unpack_from("<H", finished, end + 10)
    zip64_end = len(out)
    out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, zip64_end - central, central)
    out += struct.pack("<IIQI", 0x07064B50, 0, zip64_end, 1)
    struct.pack_into("<I", out, cfg + 20, len(out))
    out += finished[end:]
    return bytes(out)


def fake_signed(data, pad=True):
    """The file as a signer leaves it: CheckSum and certificate-table entry
    written, a (made-up) table appended at the next multiple of 8 (or, for
    disk 1 of a set, whose length the stand-in changed, right behind it, as
    behind the multiple of 8 sfxmake writes)."""
    out = bytearray(data)
    struct.pack_into("<I", out, OPT + 64, 0x0001E98F)
    out += bytes(-len(out) % 8 if pad else 0)
    table = b"PK\x03\x04 not a certificate " * 8
    struct.pack_into("<II", out, OPT + 128, len(out), len(table))
    return bytes(out + table)


def main():
    outdir, sfxmake, stub = sys.argv[1:4]
    for sub in ("archive", "inflate", "reader", "aes"):
        shutil.rmtree(os.path.join(outdir, sub), ignore_errors=True)
        os.makedirs(os.path.join(outdir, sub))
    work = tempfile.mkdtemp(prefix="korvel-seeds-")
    try:
        src = os.path.join(work, "src")
        make_tree(src)
        zips = {}

        def add_zip(name, path):
            if path and os.path.exists(path):
                with open(path, "rb") as f:
                    zips[name] = f.read()

        z = os.path.join(work, "z")
        os.makedirs(z)
        if run(["zip", "-qr", os.path.join(z, "infozip.zip"), "."], cwd=src): add_zip("infozip", os.path.join(z, "infozip.zip"))
        if run(["zip", "-qr0", os.path.join(z, "stored.zip"), "."], cwd=src): add_zip("stored", os.path.join(z, "stored.zip"))
        if run(["zip", "-qr", "-P", "pw", os.path.join(z, "encrypted.zip"), "."], cwd=src):
            add_zip("encrypted", os.path.join(z, "encrypted.zip"))
        with open(os.path.join(src, "readme.txt"), "rb") as f:
            r = run(["zip", "-q", "-", "-"], stdin=f.read())
        if r:
            zips["piped"] = r.stdout
        if run(["zip", "-qr", "-s", "64k", os.path.join(z, "split.zip"), "."], cwd=src):
            add_zip("split", os.path.join(z, "split.zip"))
        if run(["7zz", "a", "-tzip", "-bd", os.path.join(z, "7z.zip"), "."], cwd=src): add_zip("7zz", os.path.join(z, "7z.zip"))
        if run(["7zz", "a", "-tzip", "-bd", "-mem=AES256", "-ppw", os.path.join(z, "7z-aes.zip"), "."], cwd=src):
            add_zip("7zz-aes", os.path.join(z, "7z-aes.zip"))
        if run(["bsdtar", "--format", "zip", "-cf", os.path.join(z, "bsdtar.zip"), "."], cwd=src):
            add_zip("bsdtar", os.path.join(z, "bsdtar.zip"))
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
            zf.writestr("a.txt", b"hello " * 200)
            zf.writestr("dir/", b"")
            zf.writestr(zipfile.ZipInfo("dir/stored.bin"), b"\1\2\3" * 50)
            zf.comment = b"python zipfile"
        zips["python"] = buf.getvalue()

        class Unseekable(io.RawIOBase):
            def __init__(self):
                self.data = bytearray()

            def writable(self):
                return True

            def write(self, b):
                self.data += b
                return len(b)

        stream = Unseekable()
        with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as zf:
            with zf.open("streamed.txt", "w") as f:
                f.write(b"streamed with a data descriptor " * 40)
            with zf.open("second.bin", "w") as f:
                f.write(bytes(range(256)) * 4)
        zips["python-streamed"] = bytes(stream.data)

        for name, data in zips.items():
            with open(os.path.join(outdir, "archive", name + ".zip"), "wb") as f:
                f.write(data)

        # Raw Deflate streams.
        text = open(os.path.join(src, "readme.txt"), "rb").read()
        binary = open(os.path.join(src, "docs", "data.bin"), "rb").read()
        streams = {
            "empty-fixed": raw_deflate(b""),
            "text-1": raw_deflate(text, 1),
            "text-9": raw_deflate(text, 9),
            "text-fixed": raw_deflate(text, 6, zlib.Z_FIXED),
            "text-huffman": raw_deflate(text, 6, zlib.Z_HUFFMAN_ONLY),
            "text-rle": raw_deflate(text[:800] * 3, 6, zlib.Z_RLE),
            "binary-stored": raw_deflate(binary, 0),
            "long-run": raw_deflate(b"z" * 40000, 9),
        }
        for name, data in zips.items():
            for k, s in enumerate(deflate_entries(data)):
                streams[f"{name}-{k}"] = s
        for name, data in streams.items():
            with open(os.path.join(outdir, "inflate", name + ".raw"), "wb") as f:
                f.write(data)

        # The AES target: strength byte, piece seed, keys, data.
        rng = random.Random(22)
        for strength in range(3):
            for length in (0, 1, 15, 16, 17, 55, 64, 65, 300, 1500):
                seed = bytes([strength, rng.randrange(256)]) + bytes(rng.randrange(256) for _ in range(64 + length))
                with open(os.path.join(outdir, "aes", f"strength{strength + 1}-{length}.bin"), "wb") as f:
                    f.write(seed)

        # Finished files, with the small stand-in for the extractor.
        builds = [
            ("infozip", [], control(3)),
            ("stored", ["--folder", "C:\\Korvel"], control(7, 1, overwrite=True)),
            ("encrypted", [], control(0, 0, password=b"pw")),
            ("encrypted", [], control(4, 2, password=b"wrong")),
            ("7zz-aes", [], control(0, 0, password=b"pw")),
            ("7zz-aes", [], control(3, 1, password=b"pW")),
            ("7zz", ["--crc-skip-pe-headers", "--message", "Install?", "--query", "yesno"], control(2, 3)),
            ("bsdtar", ["--title", "T", "--info", "about", "--overwrite"], control(6)),
            ("python", ["--no-self-check"], control(1)),
            ("python-streamed", [], control(5, 1)),
            ("piped", [], control(0)),
        ]
        for k, (name, opts, ctl) in enumerate(builds):
            if name not in zips:
                continue
            zpath = os.path.join(work, f"in{k}.zip")
            with open(zpath, "wb") as f:
                f.write(zips[name])
            exe = os.path.join(work, f"out{k}.exe")
            if not run([sfxmake, "build", "--stub", stub, "-o", exe, *opts, zpath]):
                continue
            with open(exe, "rb") as f:
                built = f.read()
            finished = small_stub_file(built)
            with open(os.path.join(outdir, "reader", f"{k:02d}-{name}.bin"), "wb") as f:
                f.write(ctl + finished)
            if k == 0:
                with open(os.path.join(outdir, "reader", f"{k:02d}-{name}-signed.bin"), "wb") as f:
                    f.write(ctl + fake_signed(finished))
            if name in ("infozip", "python-streamed"):
                with open(os.path.join(outdir, "reader", f"{k:02d}-{name}-zip64.bin"), "wb") as f:
                    f.write(ctl + small_stub_file(zip64_form(built)))

        # The archive beside the extractor: SETUP.EXE, then SETUP.ZIP, the
        # first size in the control block; its records once as written and
        # once in the Zip64 form.
        if "infozip" in zips:
            zpath = os.path.join(work, "beside-in.zip")
            with open(zpath, "wb") as f:
                f.write(zips["infozip"])
            exe = os.path.join(work, "beside.exe")
            if run([sfxmake, "build", "--stub", stub, "--beside", "-o", exe, zpath]):
                with open(exe, "rb") as f:
                    small = small_stub_file(f.read(), end_moves=False)
                with open(os.path.join(work, "beside.ZIP"), "rb") as f:
                    archive = f.read()
                at = small.find(SIG)
                with open(os.path.join(outdir, "reader", "beside.bin"), "wb") as f:
                    f.write(control(3, sizes=[len(small)]) + small + archive)
                # The same archive in the Zip64 form: converted as a finished
                # file whose records start at offset 0, its end record's
                # offset then set in the extractor's block.
                head = bytearray(60)
                head[0:8] = SIG
                struct.pack_into("<I", head, 12, 60)
                struct.pack_into("<I", head, 20, 60 + archive.rfind(b"PK\5\6"))
                zip64 = zip64_form(bytes(head) + archive)[60:]
                both = bytearray(small)
                struct.pack_into("<I", both, at + 20, zip64.rfind(b"PK\5\6"))
                with open(os.path.join(outdir, "reader", "beside-zip64.bin"), "wb") as f:
                    f.write(control(3, fix_crc=True, sizes=[len(both)]) + bytes(both) + zip64)

        # Spanned sets: the disks' files one behind the other, their sizes in
        # the control block.
        for exe_volumes in (True, False):
            out = os.path.join(work, f"set-{exe_volumes}")
            opts = ["--spanned", "--volume-size", str(os.path.getsize(stub) + 9000)]
            if exe_volumes:
                opts.append("--exe-volumes")
            if not run([sfxmake, "build", "--stub", stub, "-o", out, *opts, src]):
                continue
            disks = sorted((d for d in os.listdir(out) if d.startswith("disk")), key=lambda d: int(d[4:]))[:4]
            parts = []
            for i, d in enumerate(disks):
                names = ["SETUP.EXE"] if exe_volumes or i == 0 else []
                if not exe_volumes:
                    names.append("SETUP.ZIP")
                for n in names:
                    with open(os.path.join(out, d, n), "rb") as f:
                        data = f.read()
                    if n == "SETUP.EXE" and i == 0:
                        data = small_stub_file(data)
                        if exe_volumes:
                            data = fake_signed(data, pad=False)
                    parts.append(data)
            sizes = [len(p) for p in parts[:-1]]
            ctl = control(3, 0, overwrite=True, disks=len(disks), sizes=sizes[:3])
            with open(os.path.join(outdir, "reader", f"spanned-{'exe' if exe_volumes else 'zip'}.bin"), "wb") as f:
                f.write(ctl + b"".join(parts))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for sub in ("archive", "inflate", "reader", "aes"):
        print(f"seeds: {sub}: {len(os.listdir(os.path.join(outdir, sub)))} files")


if __name__ == "__main__":
    main()
