"""A run, as the user sees it under Wine: unattended runs of archives from
the reference tools against unzip, exact file times from the extra field,
names marked UTF-8 (7-Zip's), a run from
the dialog, the overwrite question, a damaged entry, when and how the meter
shows, and the abort question (a click, the window closed from outside, real
keys). Screenshots of the dialog before unzipping UTF-8 names and of the
meter half-way are kept under build/host/e2e/screenshots. Every case ends
with the process's exit code: 0 after a completed run or none, 1 when the
user stopped the run (Cancel at the overwrite question, Yes to the abort
question), 2 after an error box of the run."""
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

from harness import E2EFailure, expect_box, expect_equal, message, table, wait_until, winpath
from pixels import letter_height, pixels
from ui_common import (IDC_CLOSE, IDC_FOLDER, IDC_INTRO, IDC_METER, IDC_STATUS, IDC_UNZIP, IDOK,
                       BS_DEFPUSHBUTTON, SC_CLOSE, WM_CLOSE, WM_SYSCOMMAND, close_and_exit, controls,
                       done_text, expect_tree, start_dialog, tree)

FILES = {"readme.txt": "hello from korvel\r\n", "docs/notes.txt": "a note\r\n" * 50}


# ---- unattended runs of archives from the reference tools ------------------

def sample_tree(root):
    """Empty file, empty folder, nested folders, blanks in names, and a file one
    byte longer than the decoder's 32 KiB window."""
    (root / "empty folder").mkdir(parents=True)
    (root / "a" / "b" / "c").mkdir(parents=True)
    (root / "with blanks").mkdir()
    (root / "empty.txt").write_bytes(b"")
    (root / "a" / "b" / "c" / "deep.txt").write_bytes(b"deep down\r\n" * 40)
    (root / "with blanks" / "hello world.txt").write_bytes(b"hello, world\r\n" * 3)
    (root / "a" / "b" / "win32769.bin").write_bytes(bytes((i * 7 + i // 251) & 0xFF for i in range(32769)))


PYTHON_ZIP = (
    "import os, sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1], 'w', int(sys.argv[2])) as z:\n"
    "    for d, dirs, files in sorted(os.walk('.')):\n"
    "        dirs.sort()\n"
    "        for n in dirs + sorted(files):\n"
    "            z.write(os.path.join(d, n), os.path.relpath(os.path.join(d, n)))\n")

TOOLS = {
    "zip_default": "zip -qr {out} .",
    "zip_stored": "zip -qr -0 {out} .",
    "zip_best": "zip -qr -9 {out} .",
    "zip_to_stdout": "zip -qr - . | cat > {out}",
    "7zip": "7zz a -tzip -bd {out} . >/dev/null",
    "python_stored": f"{sys.executable} -c \"$PYTHON_ZIP\" {{out}} {zipfile.ZIP_STORED}",
    "python_deflated": f"{sys.executable} -c \"$PYTHON_ZIP\" {{out}} {zipfile.ZIP_DEFLATED}",
    "bsdtar": "bsdtar --format zip -cf {out} .",
    "jar": "jar cf {out} .",
}


@table(*[(tool, dict(tool=tool, by_option=False)) for tool in TOOLS],
       ("zip_default_started_with_auto_option", dict(tool="zip_default", by_option=True)))
def test_unattended_run_unzips_what_unzip_does(h, tool, by_option):
    src = h.work / "tree"
    sample_tree(src)
    archive = h.work / "in.zip"
    subprocess.run(TOOLS[tool].format(out=archive), shell=True, cwd=src, check=True, timeout=60,
                   env={"PATH": "/usr/bin:/bin", "PYTHON_ZIP": PYTHON_ZIP})
    expected = h.work / "unzip"
    subprocess.run(["unzip", "-q", archive, "-d", expected], check=True, timeout=60)

    out = h.work / "out"
    exe = h.work / "sfx.exe"
    if by_option:
        h.sfxmake("build", "-o", exe, archive)
        proc = h.start(exe, "-AUTO", winpath(out))
    else:
        h.sfxmake("build", "-o", exe, "--auto", "--folder", winpath(out), archive)
        proc = h.start(exe)
    # Any box (an error, the success box) would hold the program: it ends on
    # its own only when the run went through without one.
    expect_equal(proc.wait_exit(), 0, "exit code")
    expect_equal(tree(out), tree(expected), "unzipped tree against unzip's")


# ---- exact file times ----------------------------------------------------------

EXACT_TIME = 1431003296                # 2015-05-07 12:54:56 UTC
UNIX_TO_FILETIME = 11644473600         # seconds from 1601 to 1970


def ntfs_extra(filetime):
    """The NTFS extra field: 4 reserved bytes, tag 1 with the last-write,
    last-access and creation times."""
    body = b"\0" * 4 + struct.pack("<HHQQQ", 1, 24, filetime, filetime, filetime)
    return struct.pack("<HH", 0x000A, len(body)) + body


def test_exact_times_from_the_extra_field(h):
    """Files get the UTC time of their NTFS or extended timestamp field, to
    the 100 ns of a FILETIME, not the DOS time (the maker's local time, here
    another day altogether)."""
    ntfs_ns = EXACT_TIME * 10**9 + 123456700
    cases = {
        "ntfs.txt": (ntfs_extra((EXACT_TIME + UNIX_TO_FILETIME) * 10**7 + 1234567), ntfs_ns),
        "ut.txt": (struct.pack("<HHBI", 0x5455, 5, 1, EXACT_TIME + 3600), (EXACT_TIME + 3600) * 10**9),
    }
    archive = h.work / "times.zip"
    with zipfile.ZipFile(archive, "w") as z:
        for name, (extra, _) in cases.items():
            info = zipfile.ZipInfo(name, date_time=(2001, 2, 3, 4, 5, 6))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.extra = extra
            z.writestr(info, name * 100)
    out = h.work / "out"
    exe = h.work / "times.exe"
    h.sfxmake("build", "-o", exe, "--auto", "--folder", winpath(out), archive)
    expect_equal(h.start(exe).wait_exit(), 0, "exit code")
    for name, (_, ns) in cases.items():
        expect_equal((out / name).read_bytes(), name.encode() * 100, f"bytes of {name}")
        expect_equal((out / name).stat().st_mtime_ns, ns, f"modification time of {name} (ns since 1970, UTC)")


# ---- names marked UTF-8 ------------------------------------------------------

UTF8_FILES = {"café.txt": b"cafe\r\n", "日本語.txt": b"nihongo\r\n", "plain.txt": b"plain\r\n"}


def utf8_names_exe(h):
    """7-Zip marks non-ASCII names as UTF-8 (flag bit 11)."""
    src = h.work / "names"
    src.mkdir()
    for name, data in UTF8_FILES.items():
        (src / name).write_bytes(data)
    archive = h.work / "names.zip"
    subprocess.run(["7zz", "a", "-tzip", "-bd", archive, "."], cwd=src, check=True, capture_output=True, timeout=60)
    with zipfile.ZipFile(archive) as z:
        expect_equal({i.filename: bool(i.flag_bits & 0x800) for i in z.infolist()},
                     {"café.txt": True, "日本語.txt": True, "plain.txt": False}, "names marked UTF-8 by 7-Zip")
    exe = h.work / "names.exe"
    h.sfxmake("build", "-o", exe, archive)
    return exe


@table(("unattended", dict(interactive=False)), ("through_the_dialog", dict(interactive=True)))
def test_utf8_names_unzip_under_their_real_names(h, interactive):
    exe = utf8_names_exe(h)
    out = h.work / "out"
    if interactive:
        proc = h.start(exe)
        c = controls(h.wait_window(proc, "dialog"))
        h.set_text(proc, IDC_FOLDER, winpath(out))
        # The dialog as drawn, manifest in force (kept as an artefact).
        wait_until(lambda: letter_height(h.screenshot(file="utf8-names-dialog.png"), c[IDC_INTRO]["client"]),
                   "text in the intro")
        h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
        expect_box(h.wait_box(proc), done_text(3), ["OK"], False)
        h.press(proc, id=IDOK)
        h.press(proc, id=IDC_CLOSE, kind="dialog")
    else:
        proc = h.start(exe, "-AUTO", winpath(out))
    expect_equal(proc.wait_exit(), 0, "exit code")
    expect_equal(tree(out), UTF8_FILES, "unzipped files")


def test_utf8_name_outside_the_code_page_refused_without_wide_api(h):
    exe = utf8_names_exe(h)
    h.windows_version(exe.name, "win98")
    out = h.work / "out"
    proc = h.start(exe, "-AUTO", winpath(out))
    # The box names the entry as stored, in the code page's rendering.
    expect_box(h.wait_box(proc), message("IDS_NAME_NOT_IN_CODE_PAGE", "???.txt"), ["OK"], True)
    h.press(proc, id=IDOK)
    expect_equal(proc.wait_exit(), 2, "exit code after the error")
    # Code page 1252 holds the accented name; the Japanese one is not written.
    expect_equal(tree(out), {"café.txt": UTF8_FILES["café.txt"], "plain.txt": UTF8_FILES["plain.txt"]},
                 "unzipped files")


def test_unzip_interactive(h):
    out = h.work / "out"
    exe = h.build(options=["--folder", winpath(out)], files=FILES)
    proc, dialog = start_dialog(h, exe)
    expect_equal(dialog["title"], "Korvel Self-Extractor - sfx.exe", "window title")
    texts = controls(dialog)
    expect_equal(texts[IDC_INTRO]["text"], message("IDS_INTRO", "sfx.exe"), "intro")
    expect_equal(texts[IDC_FOLDER]["text"], winpath(out), "folder box")
    expect_equal(texts[IDC_METER]["visible"], False, "meter before the run")
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), done_text(len(FILES)), ["OK"], False)
    h.press(proc, id=IDOK)
    expect_tree(out, FILES)
    # After the run Close is the default button and Unzip is enabled again.
    expect_equal(h.control(proc, IDC_UNZIP)["enabled"], True, "Unzip enabled after the run")
    expect_equal(h.control(proc, IDC_CLOSE)["style"] & 0xF, BS_DEFPUSHBUTTON, "Close is the default")
    close_and_exit(h, proc)


@table(("yes", dict(answer="Yes", replaced=True)),
       ("no", dict(answer="No", replaced=False)),
       ("cancel", dict(answer="Cancel", replaced=False)))
def test_overwrite_question(h, answer, replaced):
    out = h.work / "out"
    out.mkdir()
    (out / "readme.txt").write_bytes(b"old\r\n")
    exe = h.build(options=["--folder", winpath(out)])
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    question = message("IDS_OVERWRITE_QUERY", winpath(out) + "\\readme.txt")
    expect_box(h.wait_box(proc), question, ["Yes", "No", "Cancel"], False)
    h.press(proc, button=answer)
    if answer == "Cancel":
        # A cancelled run ends the dialog without a box of its own.
        expect_equal(proc.wait_exit(), 1, "exit code after Cancel")
    else:
        box = h.wait_box(proc)
        h.press(proc, id=IDOK)
        expect_equal(box["text"].endswith(message("IDS_DONE").split("%d")[1]), True, box["text"])
        close_and_exit(h, proc)
    expect_equal((out / "readme.txt").read_bytes(),
                 b"hello from korvel\r\n" if replaced else b"old\r\n", "the existing file")


@table(("nul", dict(name="NUL")), ("com1_log", dict(name="COM1.log")))
def test_device_name_is_refused(h, name):
    """An entry named like a device (its bytes would go to the device, not to a
    file) ends the run with a box naming it, even with overwrite on; the
    files before it stay. sfxmake refuses to build such a file, so the name is
    put into a finished one afterwards, in its local and central records."""
    stand_in = "z" * len(name)
    out = h.work / "out"
    exe = h.build(name="dev.exe", options=["--folder", winpath(out), "--overwrite"],
                  files={"first.txt": "first\r\n", stand_in: "to the device\r\n"})
    data = exe.read_bytes()
    needle = stand_in.encode()
    expect_equal(data.count(needle), 2, "the stand-in name in the local and central records")
    exe.write_bytes(data.replace(needle, name.encode()))
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), message("IDS_DEVICE_NAME", name), ["OK"], True)
    h.press(proc, id=IDOK)
    expect_equal(proc.wait_exit(), 2, "exit code")
    expect_equal(sorted(p.name for p in out.iterdir()), ["first.txt"], "what the run wrote")


def build_with_a_wrong_crc(h, out, *options):
    """A finished file of one entry, data.txt, unpacking to `out`, whose
    stored CRC-32 does not match the data; returns the file, the right value
    and the stored one."""
    src = h.work / "good.zip"
    with zipfile.ZipFile(src, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("data.txt", "some text that is checked\r\n" * 20)
    exe = h.work / "bad.exe"
    # sfxmake keeps no file that fails its own check, so the CRC-32 is
    # changed in the finished file: in the local header and the central
    # record alike (the archive lies outside the region the self check covers).
    h.sfxmake("build", "-o", exe, "--folder", winpath(out), *options, src)
    data = bytearray(exe.read_bytes())
    # The stub holds no record signature, so the first is the entry's own.
    local = data.index(b"PK\x03\x04")
    central = data.index(b"PK\x01\x02")
    good = int.from_bytes(data[local + 14:local + 18], "little")
    bad = good ^ 0x00FF00FF
    data[local + 14:local + 18] = bad.to_bytes(4, "little")
    data[central + 16:central + 20] = bad.to_bytes(4, "little")
    exe.write_bytes(bytes(data))
    return exe, good, bad


def test_bad_crc_aborts_the_run(h):
    exe, good, bad = build_with_a_wrong_crc(h, h.work / "out")
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    box = h.wait_box(proc)
    head, tail = message("IDS_BAD_CRC", "%s", f"{good:08x}", f"{bad:08x}").split("%s")
    if not (box["text"].startswith(head) and box["text"].endswith("data.txt" + tail)):
        raise E2EFailure(f"unexpected box {box['text']!r}, expected the bad-CRC message naming data.txt")
    expect_equal(box["buttons"], ["OK"], "buttons")
    expect_equal(box["icon"], True, "icon")
    status = h.watch_text(proc, IDC_STATUS)
    h.press(proc, id=IDOK)
    # The dialog ends by itself; its status line said why just before.
    expect_equal(proc.wait_exit(), 2, "exit code after the error")
    expect_equal(status.texts()[-1:], [message("IDS_ABORTED")], "the status line's last text")


def test_an_existing_file_stays_after_a_damaged_entry(h):
    """With overwrite on, an entry whose CRC-32 does not match ends the run with
    its box; the file it was to replace stays as it was, and no temporary file
    is left beside it."""
    out = h.work / "out"
    out.mkdir()
    (out / "data.txt").write_bytes(b"the old data\r\n")
    exe, _, _ = build_with_a_wrong_crc(h, out, "--overwrite")
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    box = h.wait_box(proc)
    expect_equal(box["text"].startswith(message("IDS_BAD_CRC", "%s", "", "").split("%s")[0]), True, box["text"])
    h.press(proc, id=IDOK)
    expect_equal(proc.wait_exit(), 2, "exit code after the error")
    expect_equal((out / "data.txt").read_bytes(), b"the old data\r\n", "the existing file")
    expect_equal(sorted(p.name for p in out.iterdir()), ["data.txt"], "what is in the folder")


def test_a_read_only_file_is_replaced_after_yes(h):
    """Yes to the overwrite question replaces a read-only file (a file without
    write permission is read-only to Wine) like any other."""
    out = h.work / "out"
    out.mkdir()
    old = out / "readme.txt"
    old.write_bytes(b"old\r\n")
    old.chmod(0o444)
    exe = h.build(options=["--folder", winpath(out)])
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), message("IDS_OVERWRITE_QUERY", winpath(out) + "\\readme.txt"),
               ["Yes", "No", "Cancel"], False)
    h.press(proc, button="Yes")
    box = h.wait_box(proc)
    h.press(proc, id=IDOK)
    expect_equal(box["text"].endswith(message("IDS_DONE").split("%d")[1]), True, box["text"])
    close_and_exit(h, proc)
    expect_equal(old.read_bytes(), b"hello from korvel\r\n", "the replaced file")
    expect_equal(sorted(p.name for p in out.iterdir()), ["readme.txt"], "what is in the folder")


# ---- the meter -------------------------------------------------------------------

def meter_problem(png, rect, percent):
    """What is wrong with the meter on the screenshot, or None: filled from the
    left to the percentage in one colour, the rest in another, and the text
    drawn across it in the other part's colour."""
    rows = pixels(png, rect)
    width = len(rows[0])
    fill = width * percent // 100
    filled, empty = rows[-1][0], rows[-1][-1]
    if filled == empty:
        return f"the bar shows one colour {filled}"
    # The bottom row lies below the text: the filling ends exactly at the percentage.
    edge = next((x for x, p in enumerate(rows[-1]) if p != filled), width)
    if edge != fill or any(p != empty for p in rows[-1][edge:]):
        return f"the filling ends at {edge} of {width} pixels, expected {fill}"
    # The text straddles the edge: pixels other than the background on either side.
    text_rows = rows[1:-1]
    if not any(p != filled for row in text_rows for p in row[:fill]):
        return "no text on the filled part"
    if not any(p != empty for row in text_rows for p in row[fill:]):
        return "no text on the unfilled part"
    return None


@table(("large_archive", dict(large=True)), ("small_archive", dict(large=False)))
def test_meter_or_status_line(h, large):
    """Two existing files stop the run with the overwrite question: the first
    before anything is written, the second half-way through. (Whether a small
    archive's meter comes up later depends on when the timer ticks.)"""
    half = 3 << 19 if large else 1000           # 1.5 MiB of noise each, or 1000 bytes
    noise = subprocess.run(["head", "-c", str(2 * half), "/dev/urandom"], capture_output=True,
                           check=True).stdout
    entries = [("0 first.txt", b"first\r\n"), ("a.bin", noise[:half]), ("b.txt", b"second\r\n"),
               ("c.bin", noise[half:])]
    archive = h.work / "in.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            z.writestr(name, data)
    out = h.work / "out"
    out.mkdir()
    for name in ("0 first.txt", "b.txt"):
        (out / name).write_bytes(b"old\r\n")
    exe = h.work / "sfx.exe"
    h.sfxmake("build", "-o", exe, "--folder", winpath(out), archive)
    info = h.info(exe)
    expect_equal(int(info["endRecordOffset"], 0) >= 0x80000, large, "end record at 512 KiB or beyond")

    proc = h.start(exe)
    h.wait_window(proc, "dialog")
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    question = message("IDS_OVERWRITE_QUERY", winpath(out / "0 first.txt"))
    expect_box(h.wait_box(proc), question, ["Yes", "No", "Cancel"], False)
    # Nothing has been written yet: a large archive shows the meter from the
    # start, a small one the status line (its meter waits for the timer).
    expect_equal(h.control(proc, IDC_METER)["visible"], large, "meter visible at the start")
    expect_equal(h.control(proc, IDC_STATUS)["visible"], not large, "status line visible at the start")
    h.press(proc, button="Yes")

    question = message("IDS_OVERWRITE_QUERY", winpath(out / "b.txt"))
    box = h.wait_box(proc)
    expect_box(box, question, ["Yes", "No", "Cancel"], False)
    if large:
        meter = h.control(proc, IDC_METER)
        expect_equal((meter["visible"], h.control(proc, IDC_STATUS)["visible"]), (True, False),
                     "meter and status line visible half-way")
        # The question moves aside so that the whole meter can be seen.
        dialog = h.wait_window(proc, "dialog")
        h.driver("move", "--exe", proc.name, "--box", "--x", 0,
                 "--y", max(0, dialog["rect"][1] - (box["rect"][3] - box["rect"][1]) - 4))
        percent = (len(entries[0][1]) + half) * 100 // int(info["totalSize"], 0)
        shot = []

        def meter_drawn():
            shot[:] = [meter_problem(h.screenshot(file="meter-mid-run.png"), meter["client"], percent)]
            return shot[0] is None
        try:
            wait_until(meter_drawn, "the meter half-way")
        except E2EFailure:
            raise E2EFailure(f"meter half-way ({percent}%): {shot[0]}")
    h.press(proc, button="Yes")
    expect_box(h.wait_box(proc), done_text(len(entries)), ["OK"], False)
    h.press(proc, id=IDOK)
    expect_equal(tree(out), {name: data for name, data in entries}, "unzipped files")
    close_and_exit(h, proc)


# ---- the abort question ------------------------------------------------------

# Waits of the long runs below: a loaded machine emulating the 32-bit code is slow.
LONG = 60


SMALL = b"unzipped whole before the long one\r\n"


def expect_only_whole_files(out):
    """After an aborted run: the file finished before stays, the cut one is gone."""
    expect_equal((out / "a.txt").read_bytes(), SMALL, "the file finished before the abort")
    if (out / "zeros.bin").exists():
        raise E2EFailure("the cut file of the aborted run was left behind")


def big_build(h, out):
    """A file whose run takes long enough to be interrupted: a small file,
    then 160 MB of zeros, unpacked by a program slowed down with h.throttle
    (the extractor alone may take only seconds for them)."""
    src = h.work / "big.in"
    src.mkdir()
    (src / "a.txt").write_bytes(SMALL)
    with open(src / "zeros.bin", "wb") as f:
        for _ in range(160):
            f.write(bytes(1 << 20))
    exe = h.work / "big.exe"
    h.sfxmake("build", "-o", exe, "--folder", winpath(out), src)
    (src / "zeros.bin").unlink()
    return exe


@table(("no_goes_on", dict(answer="No")), ("yes_aborts", dict(answer="Yes")))
def test_abort_by_click(h, answer):
    out = h.work / "out"
    exe = big_build(h, out)
    proc, _ = start_dialog(h, exe)
    slow = h.throttle(proc)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    # The meter replaces the status line within the run (after the 500 ms delay).
    wait_until(lambda: h.control(proc, IDC_METER)["visible"], "the meter during a long run", timeout=LONG)
    h.screenshot("meter")
    # A click on Close asks instead of closing.
    h.click(proc, IDC_CLOSE)
    expect_box(h.wait_box(proc, timeout=LONG), message("IDS_ABORT_QUERY"), ["Yes", "No"], True)
    h.press(proc, button=answer)
    slow.stop()
    if answer == "Yes":
        expect_equal(proc.wait_exit(timeout=30), 1, "exit code after the abort")
        expect_only_whole_files(out)
        return
    box = h.wait_box(proc, timeout=45)
    expect_equal(box["text"], done_text(2), "result after No")
    h.press(proc, id=IDOK)
    expect_equal((out / "zeros.bin").stat().st_size, 160 << 20, "size of the unzipped file")
    close_and_exit(h, proc)


def bytes_being_written(folder):
    """The size of what the run is writing in the folder: its files, the
    temporary one of the entry being written among them."""
    total = 0
    for f in folder.iterdir():
        try:
            total += f.stat().st_size
        except FileNotFoundError:  # put in place or removed since the listing
            pass
    return total


def wait_for_meter(h, proc):
    """The run is under way: a large archive shows the meter from the start."""
    wait_until(lambda: h.control(proc, IDC_METER)["visible"], "the meter of a long run", timeout=LONG)


@table(("wm_close_posted", dict(how=["post", "--msg", WM_CLOSE])),
       ("sc_close_sent", dict(how=["send", "--msg", WM_SYSCOMMAND, "--wparam", SC_CLOSE])))
def test_closing_the_window_during_a_run_asks_to_abort(h, how):
    """Closing the window from outside (as the taskbar or another program
    does) asks the question a click asks; the window stays for the whole run."""
    out = h.work / "out"
    exe = big_build(h, out)
    proc, _ = start_dialog(h, exe, timeout=LONG)
    status = h.watch_text(proc, IDC_STATUS, timeout=4 * LONG)
    h.throttle(proc)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    wait_for_meter(h, proc)
    close = lambda: h.driver(how[0], "--exe", proc.name, "--dialog", *how[1:])
    close()
    expect_box(h.wait_box(proc, timeout=LONG), message("IDS_ABORT_QUERY"), ["Yes", "No"], True)
    h.press(proc, button="No")
    # No: the run goes on behind the window, which is still there. The
    # entry is written under a temporary name in its folder until its checks
    # pass.
    written = bytes_being_written(out)
    wait_until(lambda: bytes_being_written(out) > written, "the run going on after No")
    expect_equal((h.control(proc, IDC_METER)["visible"], h.control(proc, IDC_UNZIP)["enabled"]), (True, False),
                 "meter visible and Unzip disabled after No")
    close()
    expect_box(h.wait_box(proc, timeout=LONG), message("IDS_ABORT_QUERY"), ["Yes", "No"], True)
    h.press(proc, button="Yes")
    expect_equal(proc.wait_exit(timeout=30), 1, "exit code after the abort")
    expect_equal(status.texts()[-1:], [message("IDS_ABORTED")], "the status line's last text")
    expect_only_whole_files(out)


def test_real_keys_after_a_real_click_ask_to_abort(h):
    """The mouse clicks Unzip (the button takes the focus and is disabled for
    the run); then a plain key and Alt+F4, from the keyboard, each ask."""
    out = h.work / "out"
    exe = big_build(h, out)
    proc, _ = start_dialog(h, exe, timeout=LONG)
    status = h.watch_text(proc, IDC_STATUS, timeout=4 * LONG)
    h.throttle(proc)
    h.mouse_click(proc, IDC_UNZIP)
    wait_for_meter(h, proc)
    # The plain key comes first: once a question has been answered, the
    # dialog gives the focus to a control of its own again.
    h.key_press("x")
    expect_box(h.wait_box(proc, timeout=LONG), message("IDS_ABORT_QUERY"), ["Yes", "No"], True)
    h.press(proc, button="No")
    h.key_press("alt+F4")
    expect_box(h.wait_box(proc, timeout=LONG), message("IDS_ABORT_QUERY"), ["Yes", "No"], True)
    h.press(proc, button="Yes")
    expect_equal(proc.wait_exit(timeout=30), 1, "exit code after the abort")
    expect_equal(status.texts()[-1:], [message("IDS_ABORTED")], "the status line's last text")


# ---- names of real-world archives ---------------------------------------------

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "sfxmake" / "tests"))
from hand_zip import HOST_FAT, HOST_NTFS, entry, unicode_path, write_zip  # noqa: E402


def test_duplicate_names_run_unattended_to_the_end(h):
    # The same name twice, and names Windows takes for one: without the
    # build's choice the run stops at "already exists. Overwrite file?".
    archive = h.work / "dups.zip"
    write_zip(archive, [entry("README", b"first\r\n"), entry("docs/", attr=0x10), entry("docs/a.txt", b"one\r\n"),
                        entry("readme", b"second\r\n"), entry("Docs/", attr=0x10), entry("DOCS\\A.TXT", b"two\r\n"),
                        entry("docs/a.txt", b"three\r\n")])
    exe = h.work / "dups.exe"
    h.sfxmake("build", "-o", exe, archive)
    out = h.work / "out"
    proc = h.start(exe, "-AUTO", winpath(out))
    expect_equal(proc.wait_exit(), 0, "exit code")
    expect_equal(tree(out), {"docs": None, "docs/a.txt": b"three\r\n", "readme": b"second\r\n"}, "unzipped tree")


CP437_NAMES = {"Ölfässer.txt": b"oil\r\n", "Grüße/Maß ½.txt": b"greetings\r\n", "Æsop/ñandú.txt": b"bird\r\n"}


@table(("cp437_from_dos", dict(unicode=False)), ("unicode_path_field", dict(unicode=True)))
def test_names_land_as_7zip_names_them(h, unicode):
    """Names in code page 437 from a DOS maker, and names carried by a
    Unicode Path field beside a stand-in name, land on disk under the names
    the reference tools give them."""
    archive = h.work / "names.zip"
    entries = []
    for name, data in CP437_NAMES.items():
        if unicode:
            # The stored name an older tool makes of it: '_' for each letter beyond ASCII.
            stored = name.encode("ascii", "replace").replace(b"?", b"_")
            entries.append(entry(stored, data, host=HOST_NTFS, extra=unicode_path(name, stored)))
        else:
            entries.append(entry(name.encode("cp437"), data, host=HOST_FAT))
    write_zip(archive, entries)
    expected = h.work / "expected"
    if unicode:
        subprocess.run(["7zz", "x", "-bd", f"-o{expected}", archive], check=True, capture_output=True, timeout=60,
                       env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})
    else:
        # 7-Zip for Linux writes names without the UTF-8 flag byte for byte;
        # zipfile reads them in code page 437, as 7-Zip and unzip do on
        # Windows for a DOS maker.
        with zipfile.ZipFile(archive) as z:
            z.extractall(expected)
    exe = h.work / "names.exe"
    h.sfxmake("build", "-o", exe, archive)
    out = h.work / "out"
    proc = h.start(exe, "-AUTO", winpath(out))
    expect_equal(proc.wait_exit(), 0, "exit code")
    expect_equal(tree(out), tree(expected), "unzipped tree against the reference tool's")
    expect_equal({k: v for k, v in tree(out).items() if v is not None}, CP437_NAMES, "unzipped files")
