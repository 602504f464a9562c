#!/usr/bin/env python3
"""Checks that the folders of src/ and of tools/sfxmake/ include one another
in one direction only.

Each folder has a layer; a file may include headers of its own folder and of
folders in lower layers, never of a higher or an equal other one. Prints every
include that breaks the order and exits 1 when there is one.

src/, the extractor's core:

    decode, platform        the decoder and the platform seam (platform/ its
                            plain code; platform/win32 and platform/host the
                            two implementations)
    base                    state, abort and reporting, catalogue, paths
    extract                 the extraction run
    ui                      the dialogs (ui/host: the host's stand-in)
    startup                 the program's start-up on top (startup/win32: the
                            process entry)

tools/sfxmake/, the host tool, which may include headers of src/ of any layer
(its include path finds its own folders first):

    io                      the error type, byte fields, files, temporary files
    zip, pe                 ZIP records, names and methods, reading and
                            rewriting archives, spanned sets read back; the PE
                            image, its resources, branding, the configuration
                            block
    pack                    Deflate, method conversion, encryption, passwords,
                            the folder archive
    finish                  the finished file: its extractor part filled in and
                            checked, put in place; the --beside pair, the
                            spanned set
    commands                build, info, verify and extract, main

    check_layers.py [SRC [SFXMAKE]]   (no argument: this repository's two trees;
                                       SRC alone: only that tree)
"""
import pathlib
import re
import sys

SRC_LAYERS = {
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
SRC_SIBLINGS = {
    ("platform/win32", "platform"), ("platform/host", "platform"),
    ("ui/host", "ui"), ("startup/win32", "startup"),
}
SFXMAKE_LAYERS = {
    "io": 0,
    "zip": 1,
    "pe": 1,
    "pack": 2,
    "finish": 3,
    "commands": 4,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def check_tree(root, layers, siblings=frozenset()):
    """The faults of one tree. An include that names no file of the tree is
    not its own (a generated file, or for sfxmake a header of src/) and
    passes."""
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        name = path.relative_to(root)
        here = path.parent.relative_to(root).as_posix()
        if here not in layers:
            faults.append(f"{name}: folder {here} has no layer")
            continue
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            there = str(pathlib.PurePosixPath(target).parent)
            if not (root / target).exists():
                continue
            if there == "." or there == here or (here, there) in siblings:
                continue  # a header of the same folder
            if there not in layers:
                faults.append(f"{name}: includes {target} from a folder with no layer")
            elif layers[there] >= layers[here]:
                faults.append(f"{name}: {here} (layer {layers[here]}) includes {target} "
                              f"({there}, layer {layers[there]})")
    return faults


def main():
    repo = pathlib.Path(__file__).resolve().parent.parent
    args = sys.argv[1:]
    src = pathlib.Path(args[0]) if args else repo / "src"
    sfxmake = pathlib.Path(args[1]) if len(args) > 1 else (None if args else repo / "tools" / "sfxmake")
    faults = check_tree(src, SRC_LAYERS, SRC_SIBLINGS)
    if sfxmake is not None:
        faults += [f"sfxmake: {f}" for f in check_tree(sfxmake, SFXMAKE_LAYERS)]
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the direction of the layers")
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
