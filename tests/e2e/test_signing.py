"""Signed files under Wine. A finished file signed with osslsigncode (a
throw-away certificate and key made by openssl in the case's folder), once
and a second time nested, checks itself and unpacks exactly what was packed;
sfxmake verify passes it and unzip still reads it. Disk 1 of a spanned set
of .EXE volumes, signed, unpacks across the disks: the run leaves disk 1
inside an entry's data, where the certificate table follows. A signed
SETUP.EXE built with --beside and --run refuses a .ZIP other than its own
that ends where its own did: the signature still holds, nothing is
written and the program is never started. A missing osslsigncode fails the
cases."""
import io
import shutil
import struct
import subprocess
import zipfile

from harness import HEADER_CORRUPT, E2EFailure, expect_box, expect_equal, message, table, winpath
from test_spanned import INSERT, make_set, start_from_a
from ui_common import tree

FILES = {
    "setup/readme.txt": b"signed by a throw-away certificate\r\n" * 30,
    "setup/data.bin": bytes((i * 131 + i // 97) & 0xFF for i in range(70000)),
    "empty.txt": b"",
}


def signer(h):
    """A sign(unsigned, signed, nest) that signs with a certificate made here,
    and checks that the signature is there and its digest holds."""
    for tool in ("osslsigncode", "openssl"):
        if not shutil.which(tool):
            raise E2EFailure(f"{tool} is not installed (./run setup installs it)")
    key, cert = h.work / "key.pem", h.work / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=Korvel test publisher"], check=True, capture_output=True, timeout=120)

    def sign(unsigned, signed, nest=False):
        subprocess.run(["osslsigncode", "sign", *(["-nest"] if nest else []), "-certs", cert, "-key", key,
                        "-h", "sha256", "-in", unsigned, "-out", signed], check=True, capture_output=True,
                       timeout=120)
        r = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed], capture_output=True,
                           timeout=120)
        expect_equal(f"Number of verified signatures: {2 if nest else 1}" in r.stdout.decode(), True,
                     f"osslsigncode verify of {signed.name}")

    return sign


@table(("once", {"nest": False}), ("nested", {"nest": True}))
def test_signed_file_unpacks_exactly(h, nest):
    sign = signer(h)
    unsigned = h.build("plain.exe", files=FILES)
    exe = h.work / "setup.exe"
    sign(unsigned, exe)
    if nest:
        once, exe = exe, h.work / "setup-nested.exe"
        sign(once, exe, nest=True)
    expect_equal(h.info(exe)["signature"].startswith("yes ("), True, "sfxmake info: signature")
    r = h.sfxmake("verify", exe)
    expect_equal(b"every CRC-32 matches" in r.stdout, True, "sfxmake verify")
    r = subprocess.run(["unzip", "-t", exe], capture_output=True, timeout=60)
    if r.returncode not in (0, 1) or b"No errors detected" not in r.stdout:   # 1: the extractor in front
        raise E2EFailure(f"unzip -t failed ({r.returncode}): {r.stdout + r.stderr!r}")

    out = h.work / "out"
    proc = h.start(exe, "-AUTO", winpath(out))
    # Any box (header corrupt, a damaged entry) would hold the program: it
    # ends on its own only when the run went through without one.
    expect_equal(proc.wait_exit(), 0, "exit code")
    expect_equal(tree(out), tree(h.work / "plain.in"), "unzipped tree")


def test_signed_disk_one_of_a_spanned_set(h):
    sign = signer(h)
    disks, ref = make_set(h, exe_volumes=True)
    unsigned = h.work / "unsigned.exe"
    (disks[0] / "SETUP.EXE").rename(unsigned)
    sign(unsigned, disks[0] / "SETUP.EXE")
    target = h.work / "out"
    proc = start_from_a(h, disks[0], "-AUTO", winpath(target))
    for n in (2, 3, 4):
        expect_box(h.wait_box(proc), INSERT.format(n), ["OK", "Cancel"], icon=False)
        h.insert(disks[n - 1])
        h.press(proc, button="OK")
    expect_equal(proc.wait_exit(), 0, "exit code (unattended: the dialog closes by itself)")
    expect_equal(tree(target), tree(ref), "extracted tree")


def test_signed_pair_refuses_another_archive(h):
    sign = signer(h)
    src = h.work / "in"
    for rel, data in FILES.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(data)
    (src / "setup" / "install.bat").write_bytes(b"@echo installed > installed.txt\r\n")
    pair = h.work / "pair"
    pair.mkdir()
    h.sfxmake("build", "--beside", "--run", "setup\\install.bat", "-o", h.work / "unsigned.exe", src)
    sign(h.work / "unsigned.exe", pair / "SETUP.EXE")
    built = (h.work / "unsigned.ZIP").read_bytes()
    # Another archive with a program of the same name, padded to end where
    # the built one ends: its end record lies where start-up probes for it.
    other = io.BytesIO()
    with zipfile.ZipFile(other, "w", zipfile.ZIP_STORED) as z:
        program = b"@echo swapped > swapped.txt\r\n"
        z.writestr("setup/install.bat", program)
        # Two local headers and central records (30 + 46 bytes and the
        # name twice each) and the 22-byte end record around the data.
        z.writestr("pad.bin", b"P" * (len(built) - len(program) - 2 * (30 + 46) - 2 * len("setup/install.bat")
                                       - 2 * len("pad.bin") - 22))
    expect_equal(len(other.getvalue()), len(built), "the other archive's length")
    (pair / "SETUP.ZIP").write_bytes(other.getvalue())
    expect_equal(h.sfxmake("verify", pair / "SETUP.EXE", check=False).returncode, 1, "sfxmake verify")
    out = h.work / "out"
    proc = h.start(pair / "SETUP.EXE", "-AUTO", winpath(out))
    expect_box(h.wait_box(proc), message("IDS_ARCHIVE_CHANGED"), ["OK"], icon=True)
    h.press(proc, button="OK")
    expect_equal(proc.wait_exit(), 2, "exit code")
    expect_equal({k: v for k, v in tree(out).items() if v is not None} if out.exists() else {}, {}, "written files")


def test_certificate_entry_inside_the_checked_bytes_is_refused(h):
    # An unsigned file whose certificate-table entry names 16 zero bytes
    # inside the bytes the self check covers, one of them then changed: read
    # as zero, the change would pass; the table may lie only where a signer
    # appends it, so the file is refused.
    exe = h.build("forged.exe")
    data = bytearray(exe.read_bytes())
    at = (data.index(bytes(24), 0x400) + 7) // 8 * 8
    data[at + 3] = 0x5A
    opt = struct.unpack_from("<I", data, 60)[0] + 24
    struct.pack_into("<II", data, opt + 128, at, 16)
    exe.write_bytes(bytes(data))
    proc = h.start(exe, "-AUTO", winpath(h.work / "out"))
    expect_box(h.wait_box(proc), HEADER_CORRUPT, ["OK"], icon=True)
    h.press(proc, button="OK")
    expect_equal(proc.wait_exit(), 2, "exit code")
