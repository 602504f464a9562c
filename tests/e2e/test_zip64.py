"""Past the 32-bit limits with the real extractor: more than 65,535 entries,
records in the Zip64 form, and the archive beside the extractor.

The archives of the first two are written by Python's zipfile and given to
the extractor as the .ZIP beside it, byte for byte as zipfile wrote them: a
finished file built with --beside around a stand-in archive, its end
record's place and its self check then set for the real one, as the build
sets them, and without the stand-in's digest record, as a file of a builder
before the record is (such files check nothing of their .ZIP)."""
import io
import shutil
import struct
import zipfile
import zlib

from harness import E2EFailure, expect_box, expect_equal, message, sources, table, winpath
from ui_common import tree

SIGNATURE = sources.sfx_signature()
FIELDS = sources.config_fields()
FLAGS = sources.sfx_flags()


def pair_around(h, archive, name="setup.exe"):
    """SETUP.EXE built with --beside and the archive bytes as its .ZIP."""
    stand_in = h.work / "stand-in.zip"
    with zipfile.ZipFile(stand_in, "w") as z:
        z.writestr("stand-in.txt", b"x")
    exe = h.work / name
    h.sfxmake("build", "--beside", "-o", exe, stand_in)
    data = bytearray(exe.read_bytes())
    block = data.find(SIGNATURE)
    flags, = struct.unpack_from("<I", data, block + FIELDS["kCfgSfxFlags"])
    if not flags & FLAGS["SFX_ARCHIVE_BESIDE"] or flags & FLAGS["SFX_CRC_SKIPS_PE_HEADERS"]:
        raise E2EFailure(f"unexpected flags 0x{flags:08X} in {exe}")
    first, = struct.unpack_from("<I", data, block + FIELDS["kCfgFirstRecordOffset"])
    struct.pack_into("<I", data, block + FIELDS["kCfgEndRecordOffset"], archive.rfind(b"PK\x05\x06"))
    struct.pack_into("<I", data, block + FIELDS["kCfgDigestsOffset"], 0)
    struct.pack_into("<I", data, block + FIELDS["kCfgStubCrc"], 0)
    struct.pack_into("<I", data, block + FIELDS["kCfgStubCrc"], zlib.crc32(bytes(data[:first])))
    exe.write_bytes(bytes(data))
    (h.work / (exe.stem + ".ZIP")).write_bytes(archive)
    return exe


def test_more_than_65535_files_unpack_completely(h):
    # 66 folders of 1,000 empty files and one more: a count that wraps at
    # 65,536 would leave 465 of them.
    names = [f"d{d:02}/f{f:03}" for d in range(66) for f in range(1000)] + ["last.txt"]
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for n in names[:-1]:
            z.writestr(n, b"")
        z.writestr(names[-1], b"the last one")
    archive = buf.getvalue()
    if b"PK\x06\x06" not in archive:
        raise E2EFailure("zipfile wrote no Zip64 end record")
    exe = pair_around(h, archive)
    out = h.work / "out"
    proc = h.start(exe, "-AUTO", winpath(out))
    expect_equal(proc.wait_exit(timeout=900), 0, "exit code")
    files = sorted(str(p.relative_to(out)) for p in out.rglob("*") if p.is_file())
    expect_equal(len(files), len(names), "files unpacked")
    expect_equal(files, sorted(names), "names unpacked")
    expect_equal((out / "last.txt").read_bytes(), b"the last one", "bytes of last.txt")


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back in: it writes data descriptors."""

    def __init__(self):
        self.buf = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.buf += b
        return len(b)


@table(("sizes_in_the_header_field", dict(stream=False)), ("sizes_in_64_bit_descriptors", dict(stream=True)))
def test_zip64_records_unpack(h, stream):
    files = {"big/noise.bin": bytes((i * 7 + i // 251) & 0xFF for i in range(300000)),
             "text.txt": b"Zip64 everywhere\r\n" * 1000, "empty": b""}
    target = Unseekable() if stream else io.BytesIO()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            with z.open(name, "w", force_zip64=True) as f:
                f.write(data)
    archive = bytearray(target.buf) if stream else bytearray(target.getvalue())
    if stream:
        # Streamed, zipfile leaves the CRC-32 of a local header and the sizes
        # of its Zip64 field 0: they go in from the central directory, as
        # sfxmake's rewrite puts them, so that the walk front to back finds
        # each entry's end.
        for info in zipfile.ZipFile(io.BytesIO(bytes(archive))).infolist():
            nlen, = struct.unpack_from("<H", archive, info.header_offset + 26)
            struct.pack_into("<I", archive, info.header_offset + 14, info.CRC)
            struct.pack_into("<QQ", archive, info.header_offset + 30 + nlen + 4, info.file_size, info.compress_size)
    archive = bytes(archive)
    # Every local header carries the Zip64 field; streamed, the sizes follow
    # the data in descriptors with 64-bit sizes.
    at = 0
    while (at := archive.find(b"PK\x03\x04", at)) >= 0:
        csize, usize, nlen = struct.unpack_from("<IIH", archive, at + 18)
        if struct.unpack_from("<H", archive, at + 30 + nlen)[0] != 1:
            raise E2EFailure(f"local header at {at} has no Zip64 field")
        at += 4
    expect_equal(archive.count(b"PK\x07\x08"), len(files) if stream else 0, "data descriptors")
    exe = pair_around(h, archive)
    out = h.work / "out"
    proc = h.start(exe, "-AUTO", winpath(out))
    expect_equal(proc.wait_exit(), 0, "exit code")
    expect_equal({k: v for k, v in tree(out).items() if v is not None}, files, "unpacked files")


def test_archive_beside_the_extractor(h):
    src = h.work / "tree"
    files = {"read.me": b"beside\r\n", "sub/data.bin": bytes(range(256)) * 300}
    for rel, data in files.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(data)
    exe = h.work / "SETUP.EXE"
    h.sfxmake("build", "--beside", "-o", exe, src)
    expect_equal(sorted(p.name for p in h.work.iterdir() if p.name.startswith("SETUP")), ["SETUP.EXE", "SETUP.ZIP"],
                 "the pair")
    out = h.work / "out"
    proc = h.start(exe, "-AUTO", winpath(out))
    expect_equal(proc.wait_exit(), 0, "exit code")
    expect_equal({k: v for k, v in tree(out).items() if v is not None}, files, "unpacked files")

    # The extractor copied without its archive names the file it wants.
    alone = h.work / "alone"
    alone.mkdir()
    shutil.copy(exe, alone / "SETUP.EXE")
    proc = h.start(alone / "SETUP.EXE", "-AUTO", winpath(h.work / "out2"))
    box = h.wait_box(proc)
    expect_box(box, message("IDS_ARCHIVE_MISSING", winpath(alone / "SETUP.ZIP")), ["OK"], icon=True)
    h.press(proc, button="OK")
    expect_equal(proc.wait_exit(), 2, "exit code")
