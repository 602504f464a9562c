#!/usr/bin/env python3
"""The layer check refuses an include against the direction and passes one along it."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).parent / "check_layers.py"
CASES = [
    # (file, its include, expected exit code)
    ("extract/walk.cpp", "base/state.h", 0),
    ("ui/main_dialog.cpp", "extract/extract.h", 0),
    ("base/report.cpp", "extract/extract.h", 1),
    ("platform/host/platform_host.cpp", "ui/ui.h", 1),
    ("extract/entry.cpp", "ui/ui.h", 1),
    ("decode/inflate.cpp", "platform/platform.h", 1),
    ("newfolder/x.cpp", "base/state.h", 1),
]


def main():
    failed = 0
    for file, include, expected in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp)
            for f in (file, include):
                (src / f).parent.mkdir(parents=True, exist_ok=True)
            (src / include).write_text("#pragma once\n")
            (src / file).write_text(f'#include "{include}"\n')
            got = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)
            if got.returncode != expected:
                print(f"FAIL {file} including {include}: exit {got.returncode}, wanted {expected}\n{got.stdout}")
                failed += 1
    print(f"{len(CASES) - failed} of {len(CASES)} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
