#!/usr/bin/env python3
"""The layer check refuses an include against the direction and passes one along it,
in src/ and in tools/sfxmake/ (which may include src/ headers of any layer)."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).parent / "check_layers.py"
CASES = [
    # (tree of the file, the file, tree of the header, its include, expected exit code)
    ("src", "extract/walk.cpp", "src", "base/state.h", 0),
    ("src", "ui/main_dialog.cpp", "src", "extract/extract.h", 0),
    ("src", "base/report.cpp", "src", "extract/extract.h", 1),
    ("src", "platform/host/platform_host.cpp", "src", "ui/ui.h", 1),
    ("src", "extract/entry.cpp", "src", "ui/ui.h", 1),
    ("src", "decode/inflate.cpp", "src", "platform/platform.h", 1),
    ("src", "newfolder/x.cpp", "src", "base/state.h", 1),
    ("sfxmake", "pack/folder_archive.cpp", "sfxmake", "zip/zip_records.h", 0),
    ("sfxmake", "commands/build_command.cpp", "sfxmake", "finish/finished_file.h", 0),
    ("sfxmake", "io/file_io.cpp", "src", "startup/winmain.h", 0),
    ("sfxmake", "zip/archive_rewrite.cpp", "sfxmake", "pack/aes_encrypt.h", 1),
    ("sfxmake", "finish/spanned_build.cpp", "sfxmake", "commands/verify_extract.h", 1),
    ("sfxmake", "zip/zip_records.cpp", "sfxmake", "pe/pe_image.h", 1),
    ("sfxmake", "newfolder/x.cpp", "sfxmake", "io/bytes.h", 1),
]


def main():
    failed = 0
    for tree, file, header_tree, include, expected in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            roots = {"src": pathlib.Path(tmp) / "src", "sfxmake": pathlib.Path(tmp) / "sfxmake"}
            for root, f in ((roots[tree], file), (roots[header_tree], include)):
                (root / f).parent.mkdir(parents=True, exist_ok=True)
            (roots[header_tree] / include).write_text("#pragma once\n")
            (roots[tree] / file).write_text(f'#include "{include}"\n')
            args = [roots["src"]] + ([roots["sfxmake"]] if tree == "sfxmake" else [])
            got = subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True)
            # A refusal names the file that includes against the direction.
            named = expected == 0 or file in got.stdout
            if got.returncode != expected or not named:
                print(f"FAIL {tree}/{file} including {include}: exit {got.returncode}, wanted {expected}\n{got.stdout}")
                failed += 1
    print(f"{len(CASES) - failed} of {len(CASES)} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
