"""The harness and the driver themselves, against programs whose behaviour is
known: a message box from testbox.exe, the host settings that later cases
rely on, and the archiver stand-in."""
from harness import (RECORDER, TESTBOX, E2EFailure, expect_box, expect_equal, table,
                     wait_until, winpath)
from ui_common import IDC_CLOSE, IDC_FOLDER, IDC_OVERWRITE


@table(
    ("yes_no_by_caption", dict(type=0x14, buttons=["Yes", "No"], icon=True, press={"button": "No"}, answer=7)),
    ("ok_cancel_by_id", dict(type=0x2001, buttons=["OK", "Cancel"], icon=False, press={"id": 2}, answer=2)),
    ("ok_by_id", dict(type=0, buttons=["OK"], icon=False, press={"id": 1}, answer=1)),
)
def test_message_box(h, type, buttons, icon, press, answer):
    text = "Line one\nline two,  two blanks \u00e9"
    proc = h.start(TESTBOX, hex(type), "Korvel Self-Extractor", text)
    box = h.wait_box(proc)
    expect_box(box, text, buttons, icon)
    h.press(proc, **press)
    expect_equal(proc.wait_exit(), answer, "the button the program got")


def test_waiting_for_a_box_fails_fast_when_the_program_ends(h):
    proc = h.start(RECORDER, "no box here")
    try:
        h.wait_box(proc, timeout=15)
    except E2EFailure as e:
        assert "without showing a box" in str(e), e
    else:
        raise E2EFailure("a box was reported for a program that shows none")


def test_press_refuses_a_missing_button(h):
    proc = h.start(TESTBOX, "0", "caption", "text")
    h.wait_box(proc)
    rc, _ = h.driver("press", "--exe", proc.name, "--box", "--id", 6, timeout=1, check=False)
    expect_equal(rc, 1, "driver exit code for a button the box lacks")
    assert proc.running(), "the box went away without a press"
    h.press(proc, id=1)
    expect_equal(proc.wait_exit(), 1, "exit code")


@table(
    ("win31", dict(version="win31", major=3, high_bit=True)),
    ("win95", dict(version="win95", major=4, high_bit=True)),
    ("nt351", dict(version="nt351", major=3, high_bit=False)),
    ("winxp", dict(version="winxp", major=5, high_bit=False)),
)
def test_windows_version_per_program(h, version, major, high_bit):
    h.windows_version("driver.exe", version)
    v = h.driver("version")[1][0]
    expect_equal((v["major"], v["highBit"]), (major, high_bit), f"GetVersion under {version}")


def test_recorder_records_its_command_line(h):
    out = h.work / "record.txt"
    h.extra_env["KORVEL_RECORDER_OUT"] = winpath(out)
    proc = h.start(RECORDER, "first arg", "/x")
    expect_equal(proc.wait_exit(), 0, "exit code")
    line = out.read_bytes().decode()
    expect_equal(line.endswith('"first arg" /x\n'), True, f"recorded line {line!r}")


def test_driver_runs_an_exact_command_line(h):
    out = h.work / "record.txt"
    h.extra_env["KORVEL_RECORDER_OUT"] = winpath(out)
    cmdline = f'"{winpath(RECORDER)}"  -info   "a b"'
    r = h.driver("run", "--cmdline", cmdline)[1]
    expect_equal(r[-1], {"exit": 0}, "exit code")
    expect_equal(out.read_bytes().decode(), cmdline + "\n", "command line as recorded")


def test_disks_in_drive_a(h):
    """Drive A: is removable, and each disk put in shows its own label and files."""
    for label in ("PKBACK# 001", "PKBACK# 002"):
        h.insert(h.disk(label, {"VOL.TXT": label.encode()}))
        expect_equal(h.driver("drive-info", "--drive", "A:")[1][0], {"type": 2, "label": label},
                     "drive type and label")
        expect_equal(h.wine("cmd", "/c", "type", "A:\\VOL.TXT")[1], label.encode(), "file on the disk")


def test_code_page(h):
    h.code_page("ja_JP.UTF-8")
    expect_equal(h.driver("version")[1][0]["acp"], 932, "ANSI code page")


def test_dialog_controls(h):
    """Reading, typing into and clicking the controls of the extractor's main dialog."""
    proc = h.start(h.build())
    h.wait_window(proc, "dialog")
    h.set_text(proc, IDC_FOLDER, "C:\\unpacked here")
    expect_equal(h.wait_text(proc, IDC_FOLDER, equals="C:\\unpacked here"), "C:\\unpacked here", "folder field")
    before = h.control(proc, IDC_OVERWRITE)["checked"]
    h.click(proc, IDC_OVERWRITE)
    wait_until(lambda: h.control(proc, IDC_OVERWRITE)["checked"] == 1 - before, "the check box to change")
    h.press(proc, id=IDC_CLOSE, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")
