#!/usr/bin/env python3
"""Where the extractor's bytes go, from the link map that the Win32 build
writes beside korvelsfx.exe (korvelsfx.map).

    stub_size.py build/win32/korvelsfx.exe

Prints one "stub: part=bytes ..." line: the bytes of each part of the
program's sections (decoder, extraction, start-up, user interface,
platform, compressed resources, C runtime and compiler support, import
tables), the
Windows resources (.rsrc: the icon) and what is left (PE headers,
section alignment).
"""
import os
import re
import sys

PARTS = [
    ("decoder", "/src/decode/"),
    ("extraction", "/src/extract/"),
    ("startup", "/src/startup/"),
    ("ui", "/src/ui/"),
    ("platform", "/src/platform/"),
    ("resources", "/generated/resources"),
]


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Object files in libkorvel_core.a are named after their sources only.
SOURCE_PART = {}
for name, needle in PARTS[:-1]:
    folder = os.path.join(ROOT, needle.strip("/"))
    for dirpath, _, files in os.walk(folder):
        for f in files:
            SOURCE_PART[f] = name
SOURCE_PART["resources.cpp"] = "resources"


def part_of(path):
    m = re.search(r"\(([^()]+)\.obj\)$", path)
    if m and m.group(1) in SOURCE_PART and ("libkorvel_core" in path or "korvelsfx.dir" in path):
        return SOURCE_PART[m.group(1)]
    if re.search(r"lib(kernel32|user32|gdi32|advapi32|shell32|comctl32|comdlg32|msvcrt)\.a", path):
        return "imports"
    for name, needle in PARTS:
        if needle in path:
            return name
    return "crt"


def main():
    exe = sys.argv[1]
    map_path = os.path.join(os.path.dirname(exe), "korvelsfx.map")
    total = os.path.getsize(exe)
    sizes = {name: 0 for name, _ in PARTS}
    sizes["crt"] = 0
    sizes["imports"] = 0
    rsrc = 0
    section = None
    # Input sections: " .text.name  0xADDR  0xSIZE  object" (the name may
    # stand alone on its line, the rest on the next).
    pending = None
    with open(map_path, errors="replace") as f:
        for line in f:
            m = re.match(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)", line)
            if m:
                section = m.group(1)
                if section == ".rsrc":
                    rsrc = int(m.group(2), 16)
                continue
            if section in (None, ".rsrc") or section.startswith(".debug"):
                continue
            m = re.match(r"^ (\.\S+)\s*$", line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r"^ (\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if m and (m.group(1) or pending):
                name = m.group(1) or pending
                pending = None
                if name.startswith((".debug", ".stab")):
                    continue
                size = int(m.group(2), 16)
                if section in (".bss",) or name.startswith(".bss"):
                    continue
                sizes[part_of(m.group(3))] += size
            else:
                pending = None
    counted = sum(sizes.values()) + rsrc
    fields = ["%s=%d" % (k, v) for k, v in sizes.items()]
    fields.append("windows_resources=%d" % rsrc)
    fields.append("headers_alignment=%d" % (total - counted))
    print("stub: total=%d %s" % (total, " ".join(fields)))


if __name__ == "__main__":
    main()
