"""A finished file that runs a program after unpacking, as an installer does,
under Wine: with --temp, an unattended run into a new folder under TEMP, the
program waited for (with every process it starts), its exit code the
process's, the extractor's command line handed on to it, and the folder gone
after; an .msi installed by msiexec; without --temp, the program started
from the target folder and not waited for."""
import re
import subprocess
from pathlib import Path

from harness import PREFIX, WIN32_DIR, expect_equal, message, wait_until, winpath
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


# ---- the command line handed on, the processes a program starts, .msi ---------

HANDOVER = WIN32_DIR / "e2e" / "handover.exe"


def handover_log(h):
    """Where programs/handover.cpp records what it was given and what it read."""
    log = h.work / "handover.txt"
    h.extra_env["KORVEL_HANDOVER_LOG"] = winpath(log)
    return log


def test_the_command_line_reaches_the_program_behind_the_stored_arguments(h):
    """A deployment tool's switches (setup.exe /S /D=...) go to the program,
    behind what the publisher stored."""
    log = handover_log(h)
    exe = h.build(options=["--run", 'handover.exe a "b c"', "--temp"], files={"handover.exe": HANDOVER.read_bytes()})
    proc = h.start(exe, "/S", "/D=C:\\x")
    expect_equal(proc.wait_exit(timeout=90), 6, "exit code (the program's)")
    lines = log.read_text(errors="replace").splitlines()
    expect_equal(len(lines), 1, f"the program's record: {lines}")
    if not re.fullmatch(r'ARGS "C:\\users\\[^\\]+\\Temp\\KSX[0-9a-f]{16}\\handover\.exe" a "b c" /S /D=C:\\x',
                        lines[0], re.I):
        raise AssertionError(f"the program got {lines[0]!r}")


def test_the_folder_stays_until_the_last_process_of_the_program_has_ended(h):
    """A bootstrapper that starts a second process and ends at once: the
    extractor waits for the second one too (a job of its own), which still
    reads a file of the folder; then the folder goes."""
    log = handover_log(h)
    exe = h.build(options=["--run", "handover.exe --handover", "--temp"],
                  files={"handover.exe": HANDOVER.read_bytes(), "data/a.txt": "payload"})
    proc = h.start(exe)
    expect_equal(proc.wait_exit(timeout=120), 4, "exit code (the bootstrapper's)")
    lines = log.read_text(errors="replace").splitlines()
    expect_equal([l.split(" ")[0] for l in lines], ["ARGS", "ARGS", "READ"], f"the records: {lines}")
    expect_equal(lines[2], "READ payload", "what the second process read in the folder")
    folder = re.match(r'ARGS "(.*)\\handover\.exe"', lines[0]).group(1)
    wait_until(lambda: not host_path(folder).exists(), f"{folder} removed")


PRODUCT_WXS = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Korvel Test Product" Language="1033" Version="1.0.0" Manufacturer="Korvel Tests"
           UpgradeCode="6d2e7d4c-3c64-4a52-9a8e-0f0e3b1a7c11">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="product.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="KorvelTestProduct">
          <Component Id="Hello" Guid="2b7a4d3e-8f51-4c1a-9b2d-7e6f5a4c3b21">
            <File Id="HelloTxt" Name="hello.txt" Source="hello.txt" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Hello"/></Feature>
  </Product>
</Wix>
"""


def test_an_msi_is_installed_by_msiexec(h):
    """--run product.msi: the system's msiexec.exe installs the package from
    the folder under TEMP; the extractor ends with msiexec's exit code."""
    src = h.work / "msi"
    src.mkdir()
    (src / "hello.txt").write_bytes(b"installed by msiexec\r\n")
    (src / "product.wxs").write_text(PRODUCT_WXS)
    subprocess.run(["wixl", "-o", "product.msi", "product.wxs"], cwd=src, check=True, timeout=120,
                   capture_output=True)
    package = (src / "product.msi").read_bytes()
    installed = PREFIX / "drive_c" / "Program Files" / "KorvelTestProduct" / "hello.txt"
    h.undo.append(lambda: h.wine("msiexec", "/x", winpath(src / "product.msi"), "/qn", timeout=300, check=False))
    exe = h.build(options=["--run", "product.msi /qn", "--temp"], files={"product.msi": package})
    proc = h.start(exe)
    expect_equal(proc.wait_exit(timeout=300), 0, "exit code (msiexec's)")
    expect_equal(installed.read_bytes(), b"installed by msiexec\r\n", "the file the package installed")


# Records every argument as one text, expanded after the line is parsed, so
# that nothing in them is read as an operator of the batch file itself.
ARGS_BAT = ("@echo off\r\n"
            "setlocal EnableDelayedExpansion\r\n"
            "set \"A=%*\"\r\n"
            "echo [!A!]> \"{log}\"\r\n"
            "exit /b 7\r\n")


def test_what_the_command_line_hands_a_batch_program_starts_no_other_command(h):
    """Operators handed on to a batch program reach it as characters, never
    as another command of cmd.exe; a % cannot be made safe: a box says so
    and nothing runs."""
    marker = h.work / "injected.txt"
    log = h.work / "args.txt"
    exe = h.build(options=["--run", "setup.bat", "--temp"], files={"setup.bat": ARGS_BAT.format(log=winpath(log))})
    proc = h.start(exe, "&echo", "x>", winpath(marker))
    expect_equal(proc.wait_exit(timeout=90), 7, "exit code (the program's)")
    expect_equal(marker.exists(), False, "a file written by a command the line should not hold")
    expect_equal(log_lines(log), [f"[&echo x> {winpath(marker)}]"], "the arguments the program got")

    proc = h.start(exe, "100%")
    box = h.wait_box(proc, timeout=90)
    expect_equal(box["text"], message("IDS_RUN_ARGS_REFUSED"), "the box")
    h.press(proc, id=1)
    expect_equal(proc.wait_exit(timeout=60), 2, "exit code after the refusal")
