#!/usr/bin/env python3
"""Where the extractor's bytes go, from the link map that the Win32 build
writes beside korvelsfx.exe (korvelsfx.map).

    stub_size.py build/win32/korvelsfx.exe

Prints one "stub: total=N part=bytes ..." line: the bytes of each part of
the program's sections (decoder, extraction, base, start-up, user
interface, platform, the runtime pieces the extractor carries in place of a
C runtime, compressed resources, import tables, base relocations, and
anything else the link brought in), the Windows resources (.rsrc: the icon
and the manifest) and what is left (PE headers, section alignment).
"""
import os
import re
import sys

PARTS = [
    ("decoder", "/src/decode/"),
    ("extraction", "/src/extract/"),
    ("base", "/src/base/"),
    ("startup", "/src/startup/"),
    ("ui", "/src/ui/"),
    ("platform", "/src/platform/"),
    ("runtime", "/src/platform/win32/runtime.cpp"),
    ("resources", "/generated/resources"),
]

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Object files in the archives are named after their sources only, and the
# same name may stand in a core folder and a Win32 one (entry.cpp): so each
# archive has its own table. libkorvel_core.a holds the core; the korvelsfx
# target's own objects come from the Win32 folders and ui/.
WIN32_ONLY = ("src/platform/win32", "src/startup/win32")
CORE_PART, WIN32_PART = {}, {}
for name, needle in PARTS:
    if not (needle.startswith("/src/") and needle.endswith("/")):
        continue
    for dirpath, _, files in os.walk(os.path.join(ROOT, needle.strip("/"))):
        rel = os.path.relpath(dirpath, ROOT)
        for f in files:
            if rel.startswith(WIN32_ONLY) or rel == "src/ui":
                WIN32_PART.setdefault(f, name)
            if not rel.startswith(WIN32_ONLY) and "/host" not in rel:
                CORE_PART.setdefault(f, name)
CORE_PART["resources.cpp"] = "resources"
WIN32_PART["runtime.cpp"] = "runtime"


def part_of(path):
    m = re.search(r"\(([^()]+)\.obj\)$", path)
    if m and "libkorvel_core" in path and m.group(1) in CORE_PART:
        return CORE_PART[m.group(1)]
    if m and "korvelsfx.dir" in path and m.group(1) in WIN32_PART:
        return WIN32_PART[m.group(1)]
    if re.search(r"lib(kernel32|user32|gdi32|advapi32|shell32|comctl32|comdlg32|msvcrt)\.a", path):
        return "imports"
    for name, needle in PARTS:
        if needle in path:
            return name
    return "other"


def main():
    exe = sys.argv[1]
    map_path = os.path.join(os.path.dirname(exe), "korvelsfx.map")
    total = os.path.getsize(exe)
    sizes = {name: 0 for name, _ in PARTS}
    sizes["imports"] = 0
    sizes["relocations"] = 0
    sizes["other"] = 0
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
                sizes["relocations" if section == ".reloc" else part_of(m.group(3))] += size
            else:
                pending = None
    counted = sum(sizes.values()) + rsrc
    fields = ["%s=%d" % (k, v) for k, v in sizes.items()]
    fields.append("windows_resources=%d" % rsrc)
    fields.append("headers_alignment=%d" % (total - counted))
    print("stub: total=%d %s" % (total, " ".join(fields)))


if __name__ == "__main__":
    main()
