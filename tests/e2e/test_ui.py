"""The main dialog, the meter, the abort question, the password dialog, the
default folder and Run Korvel, as the user sees them under Wine. Every case
ends with the process's exit code: 0 after a completed run or none, 1 when
the user stopped the run (Cancel at the overwrite question, Yes to the abort
question), 2 after an error box of the run."""
import zipfile

from harness import MSG, PLAIN, RECORDER, E2EFailure, expect_box, expect_equal, table, wait_until, winpath

IDOK, IDCANCEL = 1, 2
IDC_INTRO, IDC_OVERWRITE, IDC_HELP, IDC_FOLDER = 101, 102, 104, 106
IDC_STATUS, IDC_ABOUT, IDC_RUN_ARCHIVER, IDC_BROWSE, IDC_METER = 109, 112, 113, 115, 201
IDC_PASSWORD = 402
VK_RETURN = 13
BS_DEFPUSHBUTTON = 1

PASSWORD_TITLE = "Korvel Self-Extractor - Password"
FILES = {"readme.txt": "hello from korvel\r\n", "docs/notes.txt": "a note\r\n" * 50}


def start_dialog(h, exe, *args, **wait):
    proc = h.start(exe, *args)
    return proc, h.wait_window(proc, "dialog", **wait)


def control(h, proc, id):
    return h.driver("get-state", "--exe", proc.name, "--dialog", "--id", id)[1][0]


def expect_tree(root, files):
    for rel, text in files.items():
        path = root / rel
        if not path.is_file():
            raise E2EFailure(f"{rel} was not unzipped into {root}")
        expect_equal(path.read_bytes(), text.encode() if isinstance(text, str) else text, f"bytes of {rel}")


def close_and_exit(h, proc):
    h.press(proc, id=IDCANCEL, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")


def test_unzip_interactive(h):
    out = h.work / "out"
    exe = h.build(options=["--folder", winpath(out)], files=FILES)
    proc, dialog = start_dialog(h, exe)
    expect_equal(dialog["title"], "Korvel Self-Extractor - sfx.exe", "window title")
    texts = {c["id"]: c for c in dialog["controls"]}
    expect_equal(texts[IDC_INTRO]["text"], MSG["IDS_INTRO"].replace("%s", "sfx.exe"), "intro")
    expect_equal(texts[IDC_FOLDER]["text"], winpath(out), "folder box")
    expect_equal(texts[IDC_METER]["visible"], False, "meter before the run")
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    done = "2 file(s) unzipped successfully"
    expect_box(h.wait_box(proc), done, ["OK"], False)
    h.press(proc, id=IDOK)
    expect_tree(out, FILES)
    # After the run Close is the default button and Unzip is enabled again.
    expect_equal(control(h, proc, IDOK)["enabled"], True, "Unzip enabled after the run")
    expect_equal(control(h, proc, IDCANCEL)["style"] & 0xF, BS_DEFPUSHBUTTON, "Close is the default")
    close_and_exit(h, proc)


def test_no_folder_then_enter_presses_close(h):
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    h.driver("set-text", "--exe", proc.name, "--dialog", "--id", IDC_FOLDER, "--text", "")
    # Before the first Unzip, Enter presses Unzip.
    h.driver("key", "--exe", proc.name, "--dialog", "--vk", VK_RETURN)
    expect_box(h.wait_box(proc), MSG["IDS_NO_FOLDER"], ["OK"], True)
    h.press(proc, id=IDOK)
    expect_equal(control(h, proc, IDOK)["enabled"], True, "Unzip enabled again")
    # From then on Enter presses Close.
    h.driver("key", "--exe", proc.name, "--dialog", "--vk", VK_RETURN)
    expect_equal(proc.wait_exit(), 0, "exit code after Enter")


@table(("yes", dict(answer="Yes", replaced=True)),
       ("no", dict(answer="No", replaced=False)),
       ("cancel", dict(answer="Cancel", replaced=False)))
def test_overwrite_question(h, answer, replaced):
    out = h.work / "out"
    out.mkdir()
    (out / "readme.txt").write_bytes(b"old\r\n")
    exe = h.build(options=["--folder", winpath(out)])
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    question = MSG["IDS_OVERWRITE_QUERY"].replace("%s", winpath(out) + "\\readme.txt")
    expect_box(h.wait_box(proc), question, ["Yes", "No", "Cancel"], False)
    h.press(proc, button=answer)
    if answer == "Cancel":
        # A cancelled run ends the dialog without a box of its own.
        expect_equal(proc.wait_exit(), 1, "exit code after Cancel")
    else:
        box = h.wait_box(proc)
        h.press(proc, id=IDOK)
        expect_equal(box["text"].endswith("file(s) unzipped successfully"), True, box["text"])
        close_and_exit(h, proc)
    expect_equal((out / "readme.txt").read_bytes(),
                 b"hello from korvel\r\n" if replaced else b"old\r\n", "the existing file")


def test_bad_crc_aborts_the_run(h):
    src = h.work / "bad.zip"
    with zipfile.ZipFile(src, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("data.txt", "some text that is checked\r\n" * 20)
    data = bytearray(src.read_bytes())
    good = int.from_bytes(data[14:18], "little")
    bad = good ^ 0x00FF00FF
    data[14:18] = bad.to_bytes(4, "little")         # the local header's CRC-32
    central = data.index(b"PK\x01\x02")
    data[central + 16:central + 20] = bad.to_bytes(4, "little")   # and the central record's
    src.write_bytes(bytes(data))
    out = h.work / "out"
    exe = h.work / "bad.exe"
    h.sfxmake("build", "-o", exe, "--folder", winpath(out), src)
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    box = h.wait_box(proc)
    crc = f"Bad CRC {good:08x} (should be {bad:08x})"
    if not box["text"].startswith("ZIP damaged: file ") or crc not in box["text"]:
        raise E2EFailure(f"unexpected box {box['text']!r}, expected one with {crc!r}")
    expect_equal(box["buttons"], ["OK"], "buttons")
    expect_equal(box["icon"], True, "icon")
    status = h.watch_text(proc, IDC_STATUS)
    h.press(proc, id=IDOK)
    # The dialog ends by itself; its status line said why just before.
    expect_equal(proc.wait_exit(), 2, "exit code after the error")
    expect_equal(status.texts()[-1:], [MSG["IDS_ABORTED"]], "the status line's last text")


def test_help_and_about(h):
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_HELP, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), MSG["IDS_HELP"].replace("%s", "sfx.exe"), ["OK"], False)
    h.press(proc, id=IDOK)
    h.press(proc, id=IDC_ABOUT, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), MSG["IDS_ABOUT"], ["OK"], False)
    h.press(proc, id=IDOK)
    close_and_exit(h, proc)


def big_build(h, out):
    """A file whose run takes long enough to be interrupted: 160 MB of zeros,
    unpacked by a program slowed down with h.throttle (the extractor alone
    may take only seconds for them)."""
    src = h.work / "big.in"
    src.mkdir()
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
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    # The meter replaces the status line within the run (after the 500 ms delay).
    wait_until(lambda: control(h, proc, IDC_METER)["visible"], "the meter during a long run", timeout=LONG)
    h.screenshot("meter")
    # A click on Close asks instead of closing.
    h.driver("click", "--exe", proc.name, "--dialog", "--id", IDCANCEL)
    expect_box(h.wait_box(proc, timeout=LONG), MSG["IDS_ABORT_QUERY"], ["Yes", "No"], True)
    h.press(proc, button=answer)
    slow.stop()
    if answer == "Yes":
        expect_equal(proc.wait_exit(timeout=30), 1, "exit code after the abort")
        return
    box = h.wait_box(proc, timeout=45)
    expect_equal(box["text"], "1 file(s) unzipped successfully", "result after No")
    h.press(proc, id=IDOK)
    expect_equal((out / "zeros.bin").stat().st_size, 160 << 20, "size of the unzipped file")
    close_and_exit(h, proc)


WM_CLOSE, WM_SYSCOMMAND, SC_CLOSE = 0x10, 0x112, 0xF060
# Waits of the long runs below: a loaded machine emulating the 32-bit code is slow.
LONG = 60


def wait_for_meter(h, proc):
    """The run is under way: a large archive shows the meter from the start."""
    wait_until(lambda: control(h, proc, IDC_METER)["visible"], "the meter of a long run", timeout=LONG)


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
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    wait_for_meter(h, proc)
    close = lambda: h.driver(how[0], "--exe", proc.name, "--dialog", *how[1:])
    close()
    expect_box(h.wait_box(proc, timeout=LONG), MSG["IDS_ABORT_QUERY"], ["Yes", "No"], True)
    h.press(proc, button="No")
    # No: the run goes on behind the window, which is still there.
    written = (out / "zeros.bin").stat().st_size
    wait_until(lambda: (out / "zeros.bin").stat().st_size > written, "the run going on after No")
    expect_equal((control(h, proc, IDC_METER)["visible"], control(h, proc, IDOK)["enabled"]), (True, False),
                 "meter visible and Unzip disabled after No")
    close()
    expect_box(h.wait_box(proc, timeout=LONG), MSG["IDS_ABORT_QUERY"], ["Yes", "No"], True)
    h.press(proc, button="Yes")
    expect_equal(proc.wait_exit(timeout=30), 1, "exit code after the abort")
    expect_equal(status.texts()[-1:], [MSG["IDS_ABORTED"]], "the status line's last text")
    if (out / "zeros.bin").stat().st_size >= 160 << 20:
        raise E2EFailure("the run was not aborted: the whole file was written")


def test_real_keys_after_a_real_click_ask_to_abort(h):
    """The mouse clicks Unzip (the button takes the focus and is disabled for
    the run); then a plain key and Alt+F4, from the keyboard, each ask."""
    out = h.work / "out"
    exe = big_build(h, out)
    proc, _ = start_dialog(h, exe, timeout=LONG)
    status = h.watch_text(proc, IDC_STATUS, timeout=4 * LONG)
    h.throttle(proc)
    h.mouse_click(proc, IDOK)
    wait_for_meter(h, proc)
    # The plain key comes first: once a question has been answered, the
    # dialog gives the focus to a control of its own again.
    h.key_press("x")
    expect_box(h.wait_box(proc, timeout=LONG), MSG["IDS_ABORT_QUERY"], ["Yes", "No"], True)
    h.press(proc, button="No")
    h.key_press("alt+F4")
    expect_box(h.wait_box(proc, timeout=LONG), MSG["IDS_ABORT_QUERY"], ["Yes", "No"], True)
    h.press(proc, button="Yes")
    expect_equal(proc.wait_exit(timeout=30), 1, "exit code after the abort")
    expect_equal(status.texts()[-1:], [MSG["IDS_ABORTED"]], "the status line's last text")


def test_password_dialog(h):
    out = h.work / "out"
    exe = h.build(options=["--folder", winpath(out), "--password", "Sesam"])
    proc, _ = start_dialog(h, exe)
    # Cancel cancels this Unzip and nothing else.
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    h.driver("press", "--exe", proc.name, "--caption", PASSWORD_TITLE, "--id", IDCANCEL, "--gone")
    expect_equal(control(h, proc, IDOK)["enabled"], True, "Unzip enabled after Cancel")
    expect_equal([w for w in h.windows(proc) if w["kind"] == "box"], [], "boxes after Cancel")
    # OK on an empty box does nothing; then the right password unzips.
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    h.driver("press", "--exe", proc.name, "--caption", PASSWORD_TITLE, "--id", IDOK)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    typed = h.watch_text(proc, IDC_PASSWORD, caption=PASSWORD_TITLE)
    h.driver("set-text", "--exe", proc.name, "--caption", PASSWORD_TITLE,
             "--id", IDC_PASSWORD, "--text", "Sesam")
    h.driver("press", "--exe", proc.name, "--caption", PASSWORD_TITLE,
             "--id", IDOK, "--gone")
    expect_box(h.wait_box(proc), "1 file(s) unzipped successfully", ["OK"], False)
    h.press(proc, id=IDOK)
    expect_tree(out, {"readme.txt": "hello from korvel\r\n"})
    close_and_exit(h, proc)
    # The password box was overwritten and emptied before its dialog ended.
    texts = typed.texts()
    expect_equal((texts[:1], texts[-1:], "Sesam" in texts[1:]), (["Sesam"], [""], False),
                 f"texts the password box took: {texts}")


def test_wrong_password(h):
    out = h.work / "out"
    exe = h.build(options=["--folder", winpath(out), "--password", "Sesam"])
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    h.wait_window(proc, "dialog", caption=PASSWORD_TITLE)
    h.driver("set-text", "--exe", proc.name, "--caption", PASSWORD_TITLE,
             "--id", IDC_PASSWORD, "--text", "wrong")
    h.driver("press", "--exe", proc.name, "--caption", PASSWORD_TITLE,
             "--id", IDOK, "--gone")
    expect_box(h.wait_box(proc), MSG["IDS_BAD_PASSWORD"], ["OK"], True)
    h.press(proc, id=IDOK)
    expect_equal(proc.wait_exit(), 2, "exit code after the error")


def test_default_folder_is_tmp(h):
    rc, out = h.wine("cmd", "/c", "echo %TMP%")
    tmp = out.decode(errors="replace").strip().rstrip("\\")
    exe = h.build()
    proc, dialog = start_dialog(h, exe)
    folder = [c for c in dialog["controls"] if c["id"] == IDC_FOLDER][0]["text"]
    expect_equal(folder, tmp, "proposed folder")
    close_and_exit(h, proc)


def test_run_korvel_starts_the_archiver(h):
    record = h.work / "recorder.txt"
    h.extra_env["KORVEL_RECORDER_OUT"] = winpath(record)
    h.archiver_command(f'{winpath(RECORDER)} "%1"')
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_RUN_ARCHIVER, kind="dialog", gone=False)
    expect_equal(proc.wait_exit(), 0, "exit code")
    wait_until(lambda: record.exists() and record.read_text(errors="replace").strip(),
               "the archiver's recorder to write its command line", timeout=15)
    line = record.read_text(errors="replace").strip()
    if not line.endswith(f'"{winpath(exe)}"'):
        raise E2EFailure(f"archiver command line {line!r} does not end with the quoted file")


def test_run_korvel_not_found(h):
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    h.press(proc, id=IDC_RUN_ARCHIVER, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), MSG["IDS_ARCHIVER_NOT_FOUND"], ["OK"], False)
    h.press(proc, id=IDOK)
    close_and_exit(h, proc)


def test_far_east_folder_with_separator_byte_refused(h):
    h.code_page("ja_JP.UTF-8")
    exe = h.build()
    proc, _ = start_dialog(h, exe)
    # U+8868 is 0x95 0x5C in code page 932: its second byte is '\'.
    h.driver("set-text", "--exe", proc.name, "--dialog", "--id", IDC_FOLDER, "--text", "C:\\\u8868")
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), PLAIN["UnsupportedFolderChars"], ["OK"], True)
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
    if MSG["IDS_BROWSE_TITLE"] not in texts:
        raise E2EFailure(f"the browser does not show {MSG['IDS_BROWSE_TITLE']!r}: {texts}")
    if pick:
        # The desktop, the host's root ("/" beneath it: Z: for Windows), then each folder.
        path = "|".join(["Desktop", "/", *picked.resolve().parts[1:]])
        h.driver("tree-select", "--exe", proc.name, "--dialog", "--caption", BROWSER_TITLE, "--path", path)
    h.driver("press", "--exe", proc.name, "--dialog", "--caption", BROWSER_TITLE,
             "--button", "OK" if pick else "Cancel", "--gone")
    target = picked if pick else default
    h.wait_text(proc, IDC_FOLDER, equals=winpath(target))
    h.press(proc, id=IDOK, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), "2 file(s) unzipped successfully", ["OK"], False)
    h.press(proc, id=IDOK)
    expect_tree(target, FILES)
    close_and_exit(h, proc)
