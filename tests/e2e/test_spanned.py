"""Spanned sets: the finished set started from drive A:, with the disks
swapped behind A: at each prompt. Disks are folders written by sfxmake
(DIR/diskN with a .windows-label file); Wine reads a removable drive's label
afresh, so inserting a disk is mounting its folder as A:.

The set used here has four disks, cut so that the extractor meets every kind
of disk end:
  disk 1: the extractor, a/first.txt, the header of big.bin and its first
          1000 bytes (the first 2048-byte refill finds 1000 bytes left);
  disk 2: the next 4096 bytes of big.bin: two full refills, so the third
          starts exactly at the disk's end;
  disk 3: the rest of big.bin; the header of z/last.txt would straddle the
          end of this disk and lies whole on the next;
  disk 4: z/last.txt, the central directory and the end record.
"""
import random
import subprocess

from harness import E2EFailure, expect_box, expect_equal, message, table, winpath
from ui_common import IDC_CLOSE, IDC_FOLDER, IDC_STATUS, IDC_UNZIP, done_text, tree

VOLUME_SIZE = 150000
FILES = {
    "a/first.txt": b"the first file, whole on disk 1\r\n" * 20,
    "big.bin": random.Random(6).randbytes(30000),   # incompressible: stored Deflate blocks
    "z/last.txt": b"the last file, behind a header moved to disk 4\r\n",
}
CUTS = ["big.bin:1000", "big.bin:5096", "z/last.txt:-10"]
INSERT = message("IDS_INSERT_DISK", "{}", "A:")
WRONG = message("IDS_WRONG_DISK", "{}")


def make_set(h, exe_volumes):
    """Builds the set; returns (the disk folders, the tree unzip extracts
    from the same input made into one unsplit file)."""
    src = h.work / "in"
    for rel, data in FILES.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(data)
    out = h.work / "set"
    args = ["build", "--spanned", "--volume-size", VOLUME_SIZE, "-o", out]
    args += ["--exe-volumes"] if exe_volumes else []
    for cut in CUTS:
        args += ["--cut-at", cut]
    h.sfxmake(*args, src)
    disks = sorted(out.iterdir(), key=lambda p: int(p.name[len("disk"):]))
    expect_equal([d.name for d in disks], ["disk1", "disk2", "disk3", "disk4"], "disk folders")
    for n, d in enumerate(disks, 1):
        expect_equal((d / ".windows-label").read_text(), f"PKBACK# {n:03d}", f"label of {d.name}")
        expect_equal(sum(f.stat().st_size for f in d.iterdir() if f.name != ".windows-label") <= VOLUME_SIZE,
                     True, f"{d.name} within the volume size")
    volume = "SETUP.EXE" if exe_volumes else "SETUP.ZIP"
    expect_equal((disks[1] / volume).stat().st_size, 4096, "disk 2 holds two refills")
    expect_equal((disks[3] / volume).read_bytes()[:4], b"PK\x03\x04", "disk 4 starts with the moved header")

    single = h.work / "single.exe"
    h.sfxmake("build", "-o", single, src)
    ref = h.work / "ref"
    r = subprocess.run(["unzip", "-qq", "-d", ref, single], capture_output=True)
    if r.returncode not in (0, 1):     # 1: the extractor in front of the archive
        raise E2EFailure(f"unzip failed: {r.stderr!r}")
    return disks, ref


def start_from_a(h, disk1, *args):
    h.insert(disk1)
    proc = h.start("A:\\SETUP.EXE", *args)
    proc.exe = "SETUP.EXE"        # the image name the driver looks for
    return proc


def answer(h, proc, text, buttons, press, icon=False):
    """Waits for the next disk prompt, checks it and presses a button."""
    expect_box(h.wait_box(proc), text, buttons, icon=icon)
    h.press(proc, button=press)


def unzip_from_dialog(h, proc, target):
    h.wait_window(proc, "dialog")
    h.set_text(proc, IDC_FOLDER, winpath(target))
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)


@table(("exe_volumes", {"exe_volumes": True}), ("zip_volumes", {"exe_volumes": False}))
def test_extracts_across_four_disks(h, exe_volumes):
    disks, ref = make_set(h, exe_volumes)
    target = h.work / "out"
    proc = start_from_a(h, disks[0])
    unzip_from_dialog(h, proc, target)
    for n in (2, 3, 4):
        expect_box(h.wait_box(proc), INSERT.format(n), ["OK", "Cancel"], icon=False)
        h.insert(disks[n - 1])
        h.press(proc, button="OK")
    done = h.wait_box(proc)
    expect_equal(done["text"], done_text(3), "report")
    h.press(proc, button="OK")
    h.press(proc, id=IDC_CLOSE, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")
    expect_equal(tree(target), tree(ref), "extracted tree")


def test_a_changed_volume_is_refused(h):
    # Disk 2's volume with one byte changed: the run stops at it with the
    # box of a changed archive, and big.bin, whose data goes on there, is
    # not left behind.
    disks, ref = make_set(h, exe_volumes=False)
    volume = disks[1] / "SETUP.ZIP"
    data = bytearray(volume.read_bytes())
    data[2000] ^= 0x40
    volume.write_bytes(bytes(data))
    expect_equal(h.sfxmake("verify", disks[0] / "SETUP.EXE", check=False).returncode, 1, "sfxmake verify")
    target = h.work / "out"
    proc = start_from_a(h, disks[0], "-AUTO", winpath(target))
    expect_box(h.wait_box(proc), INSERT.format(2), ["OK", "Cancel"], icon=False)
    h.insert(disks[1])
    h.press(proc, button="OK")
    expect_box(h.wait_box(proc), message("IDS_ARCHIVE_CHANGED"), ["OK"], icon=True)
    h.press(proc, button="OK")
    expect_equal(proc.wait_exit(), 2, "exit code")
    expect_equal(sorted(k for k, v in tree(target).items() if v is not None), ["a/first.txt"], "files written")


def test_wrong_missing_and_unlabelled_disks(h):
    disks, ref = make_set(h, exe_volumes=False)
    unlabelled = h.disk(None, {"SETUP.ZIP": (disks[2] / "SETUP.ZIP").read_bytes()})
    target = h.work / "out"
    proc = start_from_a(h, disks[0], "-AUTO", winpath(target))
    buttons = ["Abort", "Retry", "Ignore"]

    # Disk 2 wanted, disk 3 put in: asked again for disk 2.
    expect_box(h.wait_box(proc), INSERT.format(2), ["OK", "Cancel"], icon=False)
    h.insert(disks[2])
    h.press(proc, button="OK")
    expect_box(h.wait_box(proc), INSERT.format(2), ["OK", "Cancel"], icon=False)
    h.insert(disks[1])
    h.press(proc, button="OK")

    # Disk 3 wanted, the drive emptied: the wrong-disk prompt; Retry reads
    # again; Ignore takes the unlabelled disk as disk 3.
    expect_box(h.wait_box(proc), INSERT.format(3), ["OK", "Cancel"], icon=False)
    h.driver("unmount", "--drive", "A:")
    h.press(proc, button="OK")
    expect_box(h.wait_box(proc), WRONG.format(3), buttons, icon=True)
    h.press(proc, button="Retry")
    expect_box(h.wait_box(proc), WRONG.format(3), buttons, icon=True)
    h.insert(unlabelled)
    h.press(proc, button="Retry")
    expect_box(h.wait_box(proc), WRONG.format(3), buttons, icon=True)
    h.press(proc, button="Ignore")

    # Disk 4 wanted while the unlabelled disk is in: the wrong-disk prompt;
    # Retry with disk 4 in goes on.
    expect_box(h.wait_box(proc), WRONG.format(4), buttons, icon=True)
    h.insert(disks[3])
    h.press(proc, button="Retry")

    expect_equal(proc.wait_exit(), 0, "exit code (unattended: the dialog closes by itself)")
    expect_equal(tree(target), tree(ref), "extracted tree")


@table(("abort_when_missing", {"empty_drive": True, "button": "Abort"}),
       ("cancel_when_other_disk", {"empty_drive": False, "button": "Cancel"}))
def test_refusing_a_disk_ends_the_run(h, empty_drive, button):
    disks, ref = make_set(h, exe_volumes=True)
    target = h.work / "out"
    proc = start_from_a(h, disks[0])
    unzip_from_dialog(h, proc, target)
    if empty_drive:
        expect_box(h.wait_box(proc), INSERT.format(2), ["OK", "Cancel"], icon=False)
        h.driver("unmount", "--drive", "A:")
        h.press(proc, button="OK")
        expect_box(h.wait_box(proc), WRONG.format(2), ["Abort", "Retry", "Ignore"], icon=True)
    else:
        expect_box(h.wait_box(proc), INSERT.format(2), ["OK", "Cancel"], icon=False)
    status = h.watch_text(proc, IDC_STATUS)
    h.press(proc, button=button)
    # No further box: the process ends by itself, the status line saying why,
    # with the exit code of a run the user stopped.
    expect_equal(proc.wait_exit(), 1, "exit code")
    expect_equal(status.texts()[-1:], [message("IDS_ABORTED")], "the status line's last text")
    expect_equal((target / "a" / "first.txt").read_bytes(), FILES["a/first.txt"], "file unzipped before")
    # The entry the run stopped in is removed, not left cut short.
    expect_equal((target / "big.bin").exists(), False, "big.bin, cut by the refused disk, removed")
