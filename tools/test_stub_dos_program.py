#!/usr/bin/env python3
"""The MS-DOS program in the stub's header (tools/compact_pe_headers.py
writes it) still tells a user who starts the file under MS-DOS what it is:
started in DOSBox, the stub prints "This program cannot be run in DOS
mode." and ends with exit code 1.

usage: test_stub_dos_program.py STUB.exe
"""
import os
import shutil
import subprocess
import sys
import tempfile

EXPECTED = b"This program cannot be run in DOS mode.\r\nexit code 1\r\n"


def main():
    stub = sys.argv[1]
    if not shutil.which("dosbox"):
        print("stub.dos_program: dosbox is not installed (./run setup installs it)", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as work:
        shutil.copyfile(stub, os.path.join(work, "SETUP.EXE"))
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("[sdl]\noutput=surface\n[autoexec]\n"
                    f"mount c {work}\nc:\n"
                    "SETUP.EXE > OUT.TXT\n"
                    "IF ERRORLEVEL 2 GOTO END\n"
                    "IF ERRORLEVEL 1 ECHO exit code 1>> OUT.TXT\n"
                    ":END\nexit\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        try:
            subprocess.run(["dosbox", "-conf", conf, "-noconsole", "-exit"], env=env, cwd=work,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        except subprocess.TimeoutExpired:
            print("stub.dos_program: DOSBox did not end within 120 seconds", file=sys.stderr)
            return 1
        out_path = os.path.join(work, "OUT.TXT")
        out = open(out_path, "rb").read() if os.path.exists(out_path) else b"(no output file)"
    if out != EXPECTED:
        shown = out[:120] + (b"..." if len(out) > 120 else b"")
        print(f"stub.dos_program: under MS-DOS the stub wrote {shown!r}, not {EXPECTED!r}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
