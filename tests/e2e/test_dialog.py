"""The main dialog beyond its commands: unattended runs of archives from the
reference tools, names marked UTF-8 (7-Zip's), the intro text and window
title, Enter and the "." folder, a file named with a double-byte character
that ends in the byte of "\\", when and how the meter shows, and the default
folder from TMP, TEMP and the Windows folder. Screenshots of the main dialog
(also under code page 932, and before unzipping UTF-8 names), the password
dialog and the meter half-way are kept under
build/host/e2e/screenshots."""
import shutil
import subprocess
import sys
import zipfile

from harness import MSG, PREFIX, E2EFailure, expect_box, expect_equal, table, wait_until, winpath
from pixels import letter_height, pixels

IDOK, IDCANCEL = 1, 2
IDC_INTRO, IDC_FOLDER_LABEL, IDC_FOLDER, IDC_STATUS, IDC_METER = 101, 105, 106, 109, 201
IDC_PASSWORD_TEXT, IDC_PASSWORD = 401, 402
VK_RETURN = 13
PASSWORD_TITLE = "Korvel Self-Extractor - Password"
PASSWORD_PROMPT = "This self-extracting Zip file is password protected.\n\nPlease type the &password:"


def controls(window):
    return {c["id"]: c for c in window["controls"]}


def tree(root):
    """Every file (its bytes) and folder (None) under root, by relative path."""
    return {str(p.relative_to(root)): (p.read_bytes() if p.is_file() else None)
            for p in sorted(root.rglob("*"))}


def done_text(count):
    return MSG["IDS_DONE"].replace("%d", str(count))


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
        h.press(proc, id=IDOK, kind="dialog", gone=False)
        expect_box(h.wait_box(proc), done_text(3), ["OK"], False)
        h.press(proc, id=IDOK)
        h.press(proc, id=IDCANCEL, kind="dialog")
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
    expect_box(h.wait_box(proc), MSG["IDS_NAME_NOT_IN_CODE_PAGE"].replace("%s", "???.txt"), ["OK"], True)
    h.press(proc, id=IDOK)
    expect_equal(proc.wait_exit(), 2, "exit code after the error")
    # Code page 1252 holds the accented name; the Japanese one is not written.
    expect_equal(tree(out), {"café.txt": UTF8_FILES["café.txt"], "plain.txt": UTF8_FILES["plain.txt"]},
                 "unzipped files")


# ---- texts and titles ----------------------------------------------------------

NAME_24 = "Korvel-sample-set-24.exe"
NAME_25 = "Korvel-sample-set-025.exe"


@table(
    ("name_of_24_characters", dict(name=NAME_24, options=[], title=f"Korvel Self-Extractor - {NAME_24}",
                                   intro_name=NAME_24, shot="main-dialog.png")),
    ("name_of_25_characters", dict(name=NAME_25, options=[], title=f"Korvel Self-Extractor - {NAME_25}",
                                   intro_name=MSG["IDS_THIS_FILE"])),
    ("custom_setup_title", dict(name="sfx.exe", options=["--title", "Korvel Sample Setup", "--setup-title"],
                                title="Korvel Sample Setup", intro_name="sfx.exe")),
    ("empty_setup_title", dict(name="sfx.exe", options=["--setup-title"], title=MSG["IDS_SETUP"],
                               intro_name="sfx.exe")),
    # Code page 932: the intro and the status line take the far-east font.
    # Wine answers no WM_GETFONT from another process, so the font is seen
    # on the screenshot only.
    ("far_east_code_page", dict(name="sfx.exe", options=[], title="Korvel Self-Extractor - sfx.exe",
                                intro_name="sfx.exe", far_east=True, shot="far-east-dialog.png")),
)
def test_intro_and_title(h, name, options, title, intro_name, far_east=False, shot=None):
    if far_east:
        h.code_page("ja_JP.UTF-8")
    exe = h.build(name=name, options=options)
    proc = h.start(exe)
    dialog = h.wait_window(proc, "dialog")
    expect_equal(dialog["title"], title, "window title")
    c = controls(dialog)
    if shot:
        # The intro against the folder label, which keeps the dialog's font:
        # taller letters under a far-east code page, the same height otherwise.
        heights = []

        def drawn():
            png = h.screenshot(file=shot)
            heights[:] = [letter_height(png, c[i]["client"]) for i in (IDC_INTRO, IDC_FOLDER_LABEL)]
            return all(heights)
        try:
            wait_until(drawn, "text in the intro and the folder label")
        except E2EFailure:
            raise E2EFailure(f"no dark text on the screen: intro letters {heights[0]} px high, "
                             f"folder label's {heights[1]} px")
        intro, label = heights
        if far_east and not intro >= label + 2:
            raise E2EFailure(f"intro letters {intro} px high, folder label's {label} px: "
                             "the intro is not in the larger far-east font")
        if not far_east:
            expect_equal(intro, label, "height in pixels of the intro's letters against the folder label's")
    expect_equal(c[IDC_INTRO]["text"], MSG["IDS_INTRO"].replace("%s", intro_name), "intro text")
    expect_equal((c[IDC_STATUS]["visible"], c[IDC_STATUS]["text"], c[IDC_METER]["visible"]), (True, "", False),
                 "status line (visible, text) and meter before a run")
    h.press(proc, id=IDCANCEL, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")


def test_password_dialog(h):
    exe = h.build(options=["--password", "Sesam"])
    proc = h.start(exe)
    h.wait_window(proc, "dialog")
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    dialog = h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    h.screenshot(file="password-dialog.png")
    expect_equal(dialog["buttons"], ["OK", "Cancel"], "buttons of the password dialog")
    c = controls(dialog)
    expect_equal(c[IDC_PASSWORD_TEXT]["text"], PASSWORD_PROMPT, "prompt")
    expect_equal((c[IDC_PASSWORD]["class"], c[IDC_PASSWORD]["text"]), ("Edit", ""), "password box")
    h.driver("press", "--exe", proc.name, "--caption", PASSWORD_TITLE, "--id", IDCANCEL, "--gone")
    h.press(proc, id=IDCANCEL, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")


# ---- Enter and the "." folder -------------------------------------------------

def test_dot_folder_is_the_programs_folder_and_enter_unzips(h):
    exe = h.build(options=["--folder", "."], files={"docs/read me.txt": b"unzipped beside the program\r\n"})
    proc = h.start(exe)
    dialog = h.wait_window(proc, "dialog")
    expect_equal(controls(dialog)[IDC_FOLDER]["text"], winpath(h.work), "folder box")
    # Before the first Unzip, Enter presses Unzip.
    h.key(proc, VK_RETURN)
    expect_box(h.wait_box(proc), done_text(1), ["OK"], False)
    h.press(proc, id=IDOK)
    expect_equal((h.work / "docs" / "read me.txt").read_bytes(), b"unzipped beside the program\r\n",
                 "the file beside the program")
    h.press(proc, id=IDCANCEL, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")


# ---- a file name whose character ends in the byte of "\" --------------------------

# In code page 932 表 is 0x95 0x5C and ソ 0x83 0x5C: the second byte of each
# is that of "\".
FAR_EAST_EXE = "表.exe"
FAR_EAST_ENTRY = "表/ソ.txt"
FAR_EAST_DATA = "ソの中身\r\n".encode("cp932")


def far_east_build(h):
    """表.exe, which unzips to "." the entry 表/ソ.txt, its name stored in code
    page 932 (as Japanese archivers store names)."""
    name = FAR_EAST_ENTRY.encode("cp932")
    placeholder = b"n" * (len(name) - 4) + b".txt"
    archive = h.work / "jp.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(placeholder.decode(), FAR_EAST_DATA)
    data = archive.read_bytes()
    expect_equal(data.count(placeholder), 2, "the name in the local and the central header")
    archive.write_bytes(data.replace(placeholder, name))
    exe = h.work / FAR_EAST_EXE
    h.sfxmake("build", "-o", exe, "--folder", ".", archive)
    return exe


@table(("auto", dict(auto=True)), ("dialog", dict(auto=False)))
def test_far_east_name_ending_in_the_separator_byte(h, auto):
    """The file opens itself, "." is its folder, and the texts name it whole."""
    h.code_page("ja_JP.UTF-8")
    exe = far_east_build(h)
    if auto:
        proc = h.start(exe, "-AUTO")
        expect_equal(proc.wait_exit(), 0, "exit code")
    else:
        proc = h.start(exe)
        # A program's first window under code page 932 takes long under emulation.
        dialog = h.wait_window(proc, "dialog", timeout=60)
        c = controls(dialog)
        expect_equal((dialog["title"], c[IDC_INTRO]["text"], c[IDC_FOLDER]["text"]),
                     (f"Korvel Self-Extractor - {FAR_EAST_EXE}", MSG["IDS_INTRO"].replace("%s", FAR_EAST_EXE),
                      winpath(h.work)), "window title, intro and folder box")
        status = h.watch_text(proc, IDC_STATUS)
        h.press(proc, id=IDOK, kind="dialog", gone=False)
        expect_box(h.wait_box(proc), done_text(1), ["OK"], False)
        h.press(proc, id=IDOK)
        h.press(proc, id=IDCANCEL, kind="dialog")
        expect_equal(proc.wait_exit(), 0, "exit code")
        if "Unzipping ソ.txt" not in status.texts():
            raise E2EFailure(f"the status line never named ソ.txt: {status.texts()}")
    expect_equal((h.work / "表" / "ソ.txt").read_bytes(), FAR_EAST_DATA, "the file beside the program")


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
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    question = MSG["IDS_OVERWRITE_QUERY"].replace("%s", winpath(out / "0 first.txt"))
    expect_box(h.wait_box(proc), question, ["Yes", "No", "Cancel"], False)
    # Nothing has been written yet: a large archive shows the meter from the
    # start, a small one the status line (its meter waits for the timer).
    expect_equal(h.control(proc, IDC_METER)["visible"], large, "meter visible at the start")
    expect_equal(h.control(proc, IDC_STATUS)["visible"], not large, "status line visible at the start")
    h.press(proc, button="Yes")

    question = MSG["IDS_OVERWRITE_QUERY"].replace("%s", winpath(out / "b.txt"))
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
    h.press(proc, id=IDCANCEL, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")


# ---- the default folder --------------------------------------------------------

WINDOWS_TEMP = PREFIX / "drive_c" / "windows" / "temp"


def without_windows_temp(h):
    """Takes the Windows folder's TEMP folder away for the case (it is empty
    in a fresh prefix); it is put back, in its old spelling, afterwards."""
    parent = WINDOWS_TEMP.parent
    existing = [p for p in parent.iterdir() if p.name.lower() == "temp"]
    for p in existing:
        if any(p.iterdir()):
            raise E2EFailure(f"{p} is not empty; the case would lose its contents")
        p.rmdir()

    def restore():
        for p in parent.iterdir():
            if p.name.lower() == "temp":
                shutil.rmtree(p)
        WINDOWS_TEMP.mkdir()
    h.undo.append(restore)


@table(
    ("tmp_empty_gives_temp", dict(tmp="", temp="C:\\korvel temp", expected="C:\\korvel temp")),
    ("trailing_backslash_dropped", dict(tmp="C:\\x\\", temp="C:\\y", expected="C:\\x")),
    ("drive_root_kept", dict(tmp="C:\\", temp="C:\\y", expected="C:\\")),
    ("windows_temp_created", dict(tmp="", temp="", expected="C:\\windows\\TEMP")),
)
def test_default_folder(h, tmp, temp, expected):
    """Wine takes TMP and TEMP from the registry for a program started from the
    host; a program started by cmd gets the environment cmd gives it."""
    exe = h.build()
    if expected.startswith("C:\\windows"):
        without_windows_temp(h)
    proc = h.start("cmd", "/c", f"set TMP={tmp}&& set TEMP={temp}&& {winpath(exe)}")
    proc.exe = exe      # its windows are those of the extractor cmd starts
    dialog = h.wait_window(proc, "dialog")
    expect_equal(controls(dialog)[IDC_FOLDER]["text"], expected, "proposed folder")
    if expected.startswith("C:\\windows"):
        made = [p for p in WINDOWS_TEMP.parent.iterdir() if p.name.lower() == "temp" and p.is_dir()]
        expect_equal(len(made), 1, "TEMP folders under the Windows folder")
    h.press(proc, id=IDCANCEL, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")
