#!/usr/bin/env python3
"""Checks that the folders of src/ include one another in one direction only.

Each folder has a layer; a file may include headers of its own folder and of
folders in lower layers, never of a higher or an equal other one. Prints every
include that breaks the order and exits 1 when there is one.

    decode, platform        the decoder and the platform seam (platform/ its
                            plain code; platform/win32 and platform/host the
                            two implementations)
    base                    state, abort and reporting, catalogue, paths
    extract                 the extraction run
    ui                      the dialogs (ui/host: the host's stand-in)
    startup                 the program's start-up on top (startup/win32: the
                            process entry)
"""
import pathlib
import re
import sys

LAYERS = {
    "decode": 0,
    "platform": 0,
    "platform/win32": 0,
    "platform/host": 0,
    "base": 1,
    "extract": 2,
    "ui": 3,
    "ui/host": 3,
    "startup": 4,
    "startup/win32": 4,
}
# Folders of one layer that may see one another's headers: the platform's
# implementations see the seam they implement; the host's stand-in of the
# user interface declares what ui/ declares.
SIBLINGS = {
    ("platform/win32", "platform"), ("platform/host", "platform"),
    ("ui/host", "ui"), ("startup/win32", "startup"),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path, src):
    parent = path.parent.relative_to(src).as_posix()
    return parent


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        here = folder_of(path, src)
        if here not in LAYERS:
            faults.append(f"{path.relative_to(src)}: folder {here} has no layer")
            continue
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            there = str(pathlib.PurePosixPath(target).parent)
            if there == "." or not (src / target).exists():
                continue  # generated files, or a header of the same folder
            if there == here or (here, there) in SIBLINGS:
                continue
            if there not in LAYERS:
                faults.append(f"{path.relative_to(src)}: includes {target} from a folder with no layer")
            elif LAYERS[there] >= LAYERS[here]:
                faults.append(f"{path.relative_to(src)}: {here} (layer {LAYERS[here]}) includes {target} "
                              f"({there}, layer {LAYERS[there]})")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the direction of the layers")
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
