"""The main dialog and the password dialog as the user meets them: the window
title and intro text, the folder proposed (given, ".", or from TMP, TEMP and
the Windows folder), Enter, Help, About, Run Korvel, Browse, the password
dialog's look and answers, and, under code page 932, names whose double-byte
character ends in the byte of "\\". What a run unzips and how it shows its
progress is test_run.py's. Screenshots of the main dialog (also under code
page 932) and of the password dialog are kept under
build/host/e2e/screenshots."""
import hashlib
import random
import shutil
import struct
import subprocess
import zipfile

from harness import (PLAIN, PREFIX, RECORDER, E2EFailure, expect_box, expect_equal, message, table, wait_until,
                     winpath)
from pixels import DARK, letter_height, pixels
from ui_common import (IDC_ABOUT, IDC_BROWSE, IDC_FOLDER, IDC_FOLDER_LABEL, IDC_HELP_BUTTON,
                       IDC_INTRO, IDC_METER, IDC_PASSWORD, IDC_PASSWORD_TEXT, IDC_RUN_ARCHIVER, IDC_STATUS,
                       IDC_UNZIP, IDCANCEL, IDOK, PASSWORD_PROMPT, PASSWORD_TITLE, VK_RETURN, close_and_exit,
                       controls, done_text, expect_tree, password_press, password_type, start_dialog)

FILES = {"readme.txt": "hello from korvel\r\n", "docs/notes.txt": "a note\r\n" * 50}


# ---- texts and titles ----------------------------------------------------------

NAME_24 = "Korvel-sample-set-24.exe"
NAME_25 = "Korvel-sample-set-025.exe"


@table(
    ("name_of_24_characters", dict(name=NAME_24, options=[], title=f"Korvel Self-Extractor - {NAME_24}",
                                   intro_name=NAME_24, shot="main-dialog.png")),
    ("name_of_25_characters", dict(name=NAME_25, options=[], title=f"Korvel Self-Extractor - {NAME_25}",
                                   intro_name=message("IDS_THIS_FILE"))),
    ("custom_setup_title", dict(name="sfx.exe", options=["--title", "Korvel Sample Setup", "--setup-title"],
                                title="Korvel Sample Setup", intro_name="sfx.exe")),
    ("empty_setup_title", dict(name="sfx.exe", options=["--setup-title"], title=message("IDS_SETUP"),
                               intro_name="sfx.exe")),
    # Code page 932: the intro and the status line take the far-east font,
    # the intro at a size at which its whole text fits its label.
    # Wine answers no WM_GETFONT from another process, so the font is seen
    # on the screenshot only.
    ("far_east_code_page", dict(name="sfx.exe", options=[], title="Korvel Self-Extractor - sfx.exe",
                                intro_name="sfx.exe", far_east=True, shot="far-east-dialog.png")),
)
def test_intro_and_title(h, name, options, title, intro_name, far_east=False, shot=None):
    if far_east:
        h.code_page("ja_JP.UTF-8")
    exe = h.build(name=name, options=options)
    proc, dialog = start_dialog(h, exe)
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
        if far_east and not intro >= label:
            raise E2EFailure(f"intro letters {intro} px high, folder label's {label} px: "
                             "the intro is not in the far-east font")
        # The intro's last line is whole: a line cut by the label's edge
        # leaves ink in its bottom row.
        bottom = pixels(h.screenshot(file=shot), c[IDC_INTRO]["client"])[-1]
        if any(sum(p) < DARK for p in bottom):
            raise E2EFailure("the intro's last line is cut at the bottom of its label")
        if not far_east:
            expect_equal(intro, label, "height in pixels of the intro's letters against the folder label's")
    expect_equal(c[IDC_INTRO]["text"], message("IDS_INTRO", intro_name), "intro text")
    expect_equal((c[IDC_STATUS]["visible"], c[IDC_STATUS]["text"], c[IDC_METER]["visible"]), (True, "", False),
                 "status line (visible, text) and meter before a run")
    close_and_exit(h, proc)


# ---- the folder proposed, Enter -------------------------------------------------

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
    # Started from the host: Wine gives the program TMP from the registry.
    ("tmp_as_wine_sets_it", dict(tmp=None, temp=None, expected=None)),
    ("tmp_empty_gives_temp", dict(tmp="", temp="C:\\korvel temp", expected="C:\\korvel temp")),
    ("trailing_backslash_dropped", dict(tmp="C:\\x\\", temp="C:\\y", expected="C:\\x")),
    ("drive_root_kept", dict(tmp="C:\\", temp="C:\\y", expected="C:\\")),
    ("windows_temp_created", dict(tmp="", temp="", expected="C:\\windows\\TEMP")),
)
def test_default_folder(h, tmp, temp, expected):
    """Without a folder of its own the dialog proposes TMP, else TEMP, else
    TEMP under the Windows folder (made if missing). Wine takes TMP and TEMP
    from the registry for a program started from the host; a program started
    by cmd gets the environment cmd gives it."""
    exe = h.build()
    if tmp is None:
        expected = h.wine("cmd", "/c", "echo %TMP%")[1].decode(errors="replace").strip().rstrip("\\")
        proc = h.start(exe)
    else:
        if expected.startswith("C:\\windows"):
            without_windows_temp(h)
        proc = h.start("cmd", "/c", f"set TMP={tmp}&& set TEMP={temp}&& {winpath(exe)}")
        proc.exe = exe      # its windows are those of the extractor cmd starts
    dialog = h.wait_window(proc, "dialog")
    expect_equal(controls(dialog)[IDC_FOLDER]["text"], expected, "proposed folder")
    if tmp is not None and expected.startswith("C:\\windows"):
        made = [p for p in WINDOWS_TEMP.parent.iterdir() if p.name.lower() == "temp" and p.is_dir()]
        expect_equal(len(made), 1, "TEMP folders under the Windows folder")
    close_and_exit(h, proc)


def test_dot_folder_is_the_programs_folder_and_enter_unzips(h):
    exe = h.build(options=["--folder", "."], files={"docs/read me.txt": b"unzipped beside the program\r\n"})
    proc, dialog = start_dialog(h, exe)
    expect_equal(controls(dialog)[IDC_FOLDER]["text"], winpath(h.work), "folder box")
    # Before the first Unzip, Enter presses Unzip.
    h.key(proc, VK_RETURN)
    expect_box(h.wait_box(proc), done_text(1), ["OK"], False)
    h.press(proc, id=IDOK)
    expect_equal((h.work / "docs" / "read me.txt").read_bytes(), b"unzipped beside the program\r\n",
                 "the file beside the program")
    close_and_exit(h, proc)


def test_no_folder_then_enter_presses_close(h):
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    h.set_text(proc, IDC_FOLDER, "")
    # Before the first Unzip, Enter presses Unzip.
    h.key(proc, VK_RETURN)
    expect_box(h.wait_box(proc), message("IDS_NO_FOLDER"), ["OK"], True)
    h.press(proc, id=IDOK)
    expect_equal(h.control(proc, IDC_UNZIP)["enabled"], True, "Unzip enabled again")
    # From then on Enter presses Close.
    h.key(proc, VK_RETURN)
    expect_equal(proc.wait_exit(), 0, "exit code after Enter")


# ---- Help, About, Run Korvel, Browse ---------------------------------------------

def test_help_and_about(h):
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_HELP_BUTTON, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), message("IDS_HELP", "sfx.exe"), ["OK"], False)
    h.press(proc, id=IDOK)
    h.press(proc, id=IDC_ABOUT, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), message("IDS_ABOUT"), ["OK"], False)
    h.press(proc, id=IDOK)
    close_and_exit(h, proc)


def run_korvel(h, command):
    """Registers `command` as the archiver (the recorder program standing in
    for it), presses Run Korvel, and returns the file and the command line
    the archiver was started with."""
    record = h.work / "recorder.txt"
    h.extra_env["KORVEL_RECORDER_OUT"] = winpath(record)
    h.archiver_command(command)
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_RUN_ARCHIVER, kind="dialog", gone=False)
    expect_equal(proc.wait_exit(), 0, "exit code")
    wait_until(lambda: record.exists() and record.read_text(errors="replace").strip(),
               "the archiver's recorder to write its command line", timeout=15)
    return exe, record.read_text(errors="replace").strip()


def test_run_korvel_starts_the_archiver(h):
    exe, line = run_korvel(h, f'{winpath(RECORDER)} "%1"')
    if not line.endswith(f'"{winpath(exe)}"'):
        raise E2EFailure(f"archiver command line {line!r} does not end with the quoted file")


@table(("quoted", dict(quoted=True)), ("unquoted", dict(quoted=False)))
def test_run_korvel_from_a_folder_with_blanks(h, quoted):
    """The archiver registered under a path with blanks, quoted or not (as
    installers write it): the command is read as Windows reads one, and the
    archiver starts with the file."""
    folder = h.work / "Program Files" / "Korvel"
    folder.mkdir(parents=True)
    shutil.copy(RECORDER, folder / "Korvel.exe")
    program = winpath(folder / "Korvel.exe")
    exe, line = run_korvel(h, f'"{program}" "%1"' if quoted else f'{program} "%1"')
    expect_equal(line, f'"{program}" "{winpath(exe)}"', "the archiver's command line")


def test_run_korvel_not_found(h):
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_RUN_ARCHIVER, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), message("IDS_ARCHIVER_NOT_FOUND"), ["OK"], False)
    h.press(proc, id=IDOK)
    close_and_exit(h, proc)


BROWSER_TITLE = "Browse for Folder"


@table(("picks_a_folder", dict(pick=True)),
       ("cancelled_changes_nothing", dict(pick=False)))
def test_browse(h, pick):
    """Browse opens the shell's folder browser; the folder picked there stands
    in the folder box and is where Unzip puts the files; Cancel leaves the box."""
    default, picked = h.work / "default", h.work / "picked"
    picked.mkdir()
    exe = h.build(options=["--folder", winpath(default)], files=FILES)
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_BROWSE, kind="dialog", gone=False)
    browser = h.wait_window(proc, "dialog", caption=BROWSER_TITLE)
    texts = [c["text"] for c in browser["controls"]]
    if message("IDS_BROWSE_TITLE") not in texts:
        raise E2EFailure(f"the browser does not show {message('IDS_BROWSE_TITLE')!r}: {texts}")
    if pick:
        # The desktop, the host's root ("/" beneath it: Z: for Windows), then each folder.
        path = "|".join(["Desktop", "/", *picked.resolve().parts[1:]])
        h.driver("tree-select", "--exe", proc.name, "--dialog", "--caption", BROWSER_TITLE, "--path", path)
    h.driver("press", "--exe", proc.name, "--dialog", "--caption", BROWSER_TITLE,
             "--button", "OK" if pick else "Cancel", "--gone")
    target = picked if pick else default
    h.wait_text(proc, IDC_FOLDER, equals=winpath(target))
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), done_text(len(FILES)), ["OK"], False)
    h.press(proc, id=IDOK)
    expect_tree(target, FILES)
    close_and_exit(h, proc)


# ---- the password dialog ----------------------------------------------------------

def test_password_dialog(h):
    out = h.work / "out"
    exe = h.build(options=["--folder", winpath(out), "--password", "Sesam", "--encryption", "zipcrypto"])
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    dialog = h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    h.screenshot(file="password-dialog.png")
    expect_equal(dialog["buttons"], ["OK", "Cancel"], "buttons of the password dialog")
    c = controls(dialog)
    expect_equal(c[IDC_PASSWORD_TEXT]["text"], PASSWORD_PROMPT, "prompt")
    expect_equal((c[IDC_PASSWORD]["class"], c[IDC_PASSWORD]["text"]), ("Edit", ""), "password box")
    # Cancel cancels this Unzip and nothing else.
    password_press(h, proc, IDCANCEL)
    expect_equal(h.control(proc, IDC_UNZIP)["enabled"], True, "Unzip enabled after Cancel")
    expect_equal([w for w in h.windows(proc) if w["kind"] == "box"], [], "boxes after Cancel")
    # OK on an empty box does nothing; then the right password unzips.
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    password_press(h, proc, IDOK, gone=False)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    typed = h.watch_text(proc, IDC_PASSWORD, caption=PASSWORD_TITLE)
    password_type(h, proc, "Sesam")
    password_press(h, proc, IDOK)
    expect_box(h.wait_box(proc), done_text(1), ["OK"], False)
    h.press(proc, id=IDOK)
    expect_tree(out, {"readme.txt": "hello from korvel\r\n"})
    close_and_exit(h, proc)
    # The password box was overwritten and emptied before its dialog ended.
    texts = typed.texts()
    expect_equal((texts[:1], texts[-1:], "Sesam" in texts[1:]), (["Sesam"], [""], False),
                 f"texts the password box took: {texts}")


def test_wrong_password(h):
    out = h.work / "out"
    exe = h.build(options=["--folder", winpath(out), "--password", "Sesam", "--encryption", "zipcrypto"])
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    password_type(h, proc, "wrong")
    password_press(h, proc, IDOK)
    expect_box(h.wait_box(proc), message("IDS_BAD_PASSWORD"), ["OK"], True)
    h.press(proc, id=IDOK)
    expect_equal(proc.wait_exit(), 2, "exit code after the error")


# ---- AES entries --------------------------------------------------------------------

AES_FILES = {"notes.txt": ("".join(f"line {i} of the notes\r\n" for i in range(4000))).encode(),
             "noise.bin": random.Random(22).randbytes(70000)}


def aes_verifier_matches(archive, password):
    """Whether password meets the 2-byte verification value of the archive's
    first entry (a wrong one does, one time in 65,536)."""
    data = archive.read_bytes()
    name_len, extra_len = struct.unpack_from("<HH", data, 26)
    extra = data[30 + name_len:30 + name_len + extra_len]
    at = extra.index(b"\x01\x99")
    strength = extra[at + 8]
    salt_len, key_len = 4 + 4 * strength, 8 + 8 * strength
    body = data[30 + name_len + extra_len:]
    derived = hashlib.pbkdf2_hmac("sha1", password.encode(), body[:salt_len], 1000, 2 * key_len + 2)
    return derived[-2:] == body[salt_len:salt_len + 2]


@table(
    # 7-Zip's AES-256: the text Deflate, the noise stored.
    ("seven_zip_aes256", dict(password="Sesam-AES 256", maker="7zz")),
    # 7-Zip refuses to write a ZIP with a non-ASCII password, but opens AES
    # entries whose keys come from its UTF-8: bsdtar writes them so.
    ("non_ascii_password", dict(password="Sésame ключ 日本", maker="bsdtar")),
)
def test_aes_password(h, password, maker):
    out = h.work / "out"
    src = h.work / "aes.in"
    src.mkdir()
    for rel, data in AES_FILES.items():
        (src / rel).write_bytes(data)
    archive = h.work / "aes.zip"
    if maker == "7zz":
        subprocess.run(["7zz", "a", "-tzip", "-bd", "-mem=AES256", "-p" + password, str(archive), *AES_FILES],
                       cwd=src, check=True, stdout=subprocess.DEVNULL)
    else:
        subprocess.run(["bsdtar", "--format", "zip", "--options", "zip:encryption=aes256", "--passphrase", password,
                        "-cf", str(archive), *AES_FILES], cwd=src, check=True)
    subprocess.run(["7zz", "t", "-p" + password, str(archive)], check=True, stdout=subprocess.DEVNULL)
    with zipfile.ZipFile(archive) as z:
        expect_equal({i.compress_type for i in z.infolist()}, {99}, "methods of the archive")
    exe = h.work / "aes.exe"
    h.sfxmake("build", "-o", exe, "--folder", winpath(out), archive)

    # A wrong password (one the verification value refuses) is refused as
    # for any encrypted entry, and nothing is written.
    wrong = next(w for w in (password[:-1] + c for c in "xyzw") if not aes_verifier_matches(archive, w))
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    password_type(h, proc, wrong)
    password_press(h, proc, IDOK)
    expect_box(h.wait_box(proc), message("IDS_BAD_PASSWORD"), ["OK"], True)
    h.press(proc, id=IDOK)
    expect_equal(proc.wait_exit(), 2, "exit code after the wrong password")
    expect_equal([p.name for p in out.rglob("*") if p.is_file()] if out.exists() else [], [], "files after it")

    # The right one, typed into the box, unpacks every entry exactly.
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    password_type(h, proc, password)
    password_press(h, proc, IDOK)
    expect_box(h.wait_box(proc), done_text(len(AES_FILES)), ["OK"], False)
    h.press(proc, id=IDOK)
    expect_tree(out, AES_FILES)
    close_and_exit(h, proc)


def test_aes_changed_byte_is_bad_data(h):
    """sfxmake's own AES entries (what --password writes): one changed byte of
    encrypted data fails the entry's authentication code, which the run
    reports as bad data naming the file, and the cut file is removed."""
    out = h.work / "out"
    src = h.work / "aes.in"
    src.mkdir()
    for rel, data in AES_FILES.items():
        (src / rel).write_bytes(data)
    password = "Sesam-AES 256"
    exe = h.work / "aes.exe"
    h.sfxmake("build", "-o", exe, "--folder", winpath(out), "--password", password, src)
    data = bytearray(exe.read_bytes())
    # noise.bin comes first in the sorted order: its data (stored) follows
    # its local header, behind the 16-byte salt and the 2-byte verifier.
    local = data.index(b"PK\x03\x04")
    name_len, extra_len = struct.unpack_from("<HH", data, local + 26)
    expect_equal(bytes(data[local + 30:local + 30 + name_len]), b"noise.bin", "the first entry")
    data[local + 30 + name_len + extra_len + 18 + 1000] ^= 0x01
    exe.write_bytes(bytes(data))
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    password_type(h, proc, password)
    password_press(h, proc, IDOK)
    box = h.wait_box(proc)
    head, tail = message("IDS_BAD_DATA").split("%s")
    if not (box["text"].startswith(head) and box["text"].endswith("noise.bin" + tail)):
        raise E2EFailure(f"unexpected box {box['text']!r}, expected the bad-data message naming noise.bin")
    h.press(proc, id=IDOK)
    expect_equal(proc.wait_exit(), 2, "exit code after the bad data")
    expect_equal(sorted(p.name for p in out.rglob("*")) if out.exists() else [], [], "files left")


# ---- code page 932: a character that ends in the byte of "\" -----------------------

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
        # A program's first window under code page 932 takes long under emulation.
        proc, dialog = start_dialog(h, exe, timeout=60)
        c = controls(dialog)
        expect_equal((dialog["title"], c[IDC_INTRO]["text"], c[IDC_FOLDER]["text"]),
                     (f"Korvel Self-Extractor - {FAR_EAST_EXE}", message("IDS_INTRO", FAR_EAST_EXE),
                      winpath(h.work)), "window title, intro and folder box")
        status = h.watch_text(proc, IDC_STATUS)
        h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
        expect_box(h.wait_box(proc), done_text(1), ["OK"], False)
        h.press(proc, id=IDOK)
        close_and_exit(h, proc)
        if "Unzipping ソ.txt" not in status.texts():
            raise E2EFailure(f"the status line never named ソ.txt: {status.texts()}")
    expect_equal((h.work / "表" / "ソ.txt").read_bytes(), FAR_EAST_DATA, "the file beside the program")


def test_far_east_folder_with_separator_byte_refused(h):
    h.code_page("ja_JP.UTF-8")
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    h.set_text(proc, IDC_FOLDER, "C:\\表")
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), PLAIN["UnsupportedFolderChars"], ["OK"], True)
    h.press(proc, id=IDOK)
    close_and_exit(h, proc)
