"""A finished file that runs a program after unpacking, as an installer does,
under Wine: with --temp, an unattended run into a new folder under TEMP, the
program waited for, its exit code the process's, and the folder gone after;
without it, the program started from the target folder and not waited for."""
import re
from pathlib import Path

from harness import PREFIX, expect_equal, wait_until, winpath
from ui_common import expect_tree

# The batch file records where it ran, what it was given and what it found
# beside it, then ends with exit code 7.
SETUP_BAT = ("@echo off\r\n"
             "echo %CD%> \"{log}\"\r\n"
             "echo %~dp0>> \"{log}\"\r\n"
             "echo [%~1] [%2]>> \"{log}\"\r\n"
             "if exist data\\a.txt echo found>> \"{log}\"\r\n"
             "exit /b 7\r\n")


def log_lines(path):
    return path.read_bytes().decode(errors="replace").split("\r\n")[:-1]


def host_path(windows_path):
    """The host folder of a path on Wine's drive C:."""
    assert windows_path[:3].upper() == "C:\\", windows_path
    return PREFIX / "drive_c" / Path(*windows_path[3:].split("\\"))


def test_run_in_temp_waits_for_the_program_and_removes_the_folder(h):
    log = h.work / "where.txt"
    exe = h.build(options=["--run", 'setup.bat "a b" c', "--temp"],
                  files={"setup.bat": SETUP_BAT.format(log=winpath(log)), "data/a.txt": "payload"})
    proc = h.start(exe)
    expect_equal(proc.wait_exit(timeout=90), 7, "exit code (the program's)")
    lines = log_lines(log)
    expect_equal(len(lines), 4, f"lines the program wrote: {lines}")
    folder = lines[0]
    if not re.fullmatch(r"C:\\users\\[^\\]+\\Temp\\KSX[0-9a-f]{16}", folder, re.I):
        raise AssertionError(f"the program ran in {folder!r}, not in a new folder under TEMP")
    expect_equal(lines[1:], [folder + "\\", "[a b] [c]", "found"], "where the program was and what it got")
    wait_until(lambda: not host_path(folder).exists(), f"{folder} removed")


def test_run_in_temp_removes_what_the_program_left_read_only_and_nested(h):
    # What an installer leaves: a read-only file, and folders in folders.
    # Each goes through the handle it was checked by (its read-only
    # attribute cleared there first); nothing is left behind.
    log = h.work / "where.txt"
    bat = ("@echo off\r\n"
           "echo %CD%> \"{log}\"\r\n"
           "mkdir made\\deeper\r\n"
           "echo x> made\\deeper\\kept.txt\r\n"
           "attrib +r made\\deeper\\kept.txt\r\n"
           "attrib +r data\\a.txt\r\n"
           "attrib made\\deeper\\kept.txt>> \"{log}\"\r\n"
           "exit /b 9\r\n").format(log=winpath(log))
    exe = h.build(options=["--run", "setup.bat", "--temp"], files={"setup.bat": bat, "data/a.txt": "payload"})
    proc = h.start(exe)
    expect_equal(proc.wait_exit(timeout=90), 9, "exit code (the program's)")
    folder, attributes = log_lines(log)[:2]
    if not re.match(r"[A-Z ]*R", attributes):
        raise AssertionError(f"the program's file is not read-only: {attributes!r}")
    wait_until(lambda: not host_path(folder).exists(), f"{folder} removed")


def test_run_without_temp_starts_the_program_in_the_target_folder(h):
    log = h.work / "where.txt"
    out = h.work / "out"
    files = {"setup.bat": SETUP_BAT.format(log=winpath(log)), "data/a.txt": "payload"}
    exe = h.build(options=["--run", "setup.bat", "--auto", "--folder", winpath(out)], files=files)
    proc = h.start(exe)
    # The extractor does not wait: its own exit code says the run completed.
    expect_equal(proc.wait_exit(timeout=60), 0, "exit code")
    wait_until(lambda: log.exists() and len(log_lines(log)) == 4, "the program's record", timeout=60)
    lines = log_lines(log)
    expect_equal([l.lower() for l in lines], [winpath(out).lower(), winpath(out).lower() + "\\", "[] []", "found"],
                 "where the program ran")
    expect_tree(out, files)
