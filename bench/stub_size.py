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

The extractor's code is generated at link time, as one piece: the map
names no object file for it. Its functions and constants are counted from
the symbols of korvelsfx.symbols.exe (the stub before stripping), each up
to the next symbol's address, and each symbol goes to the part of the
source file that defines it (the symbol tables of the build's objects,
which carry their code besides the link-time form). A function inlined into
another counts with the one it was inlined into.
"""
import glob
import os
import re
import subprocess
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


OBJDUMP = "i686-w64-mingw32-objdump"
# A symbol's line in objdump -t: "[  7](sec 31)(fl 0x00)(ty   20)(scl   3) (nx 0) 0x00000000 NAME".
SYMBOL = re.compile(r"^\[\s*\d+\]\(sec\s+(-?\d+)\)\(fl 0x\w+\)\(ty\s+(\w+)\)\(scl\s+(\d+)\) \(nx \d\) 0x([0-9a-f]+) (\S+)$")
# Copies the link-time optimiser makes of a function keep its name before the first dot.
CLONE = re.compile(r"\.(lto_priv|constprop|isra|part|cold)\b.*$")


def symbols(path):
    """[(section number, type, storage class, value, name)] of objdump -t."""
    out = subprocess.run([OBJDUMP, "-t", path], capture_output=True, text=True, check=True).stdout
    return [(int(m.group(1)), m.group(2), int(m.group(3)), int(m.group(4), 16), m.group(5))
            for m in map(SYMBOL.match, out.splitlines()) if m]


def source_part(obj_path):
    """The part of the source an object of the stub was compiled from."""
    rel = obj_path.replace(os.sep, "/")
    if rel.endswith("/runtime.cpp.obj"):
        return "runtime"
    if rel.endswith("/generated/resources.cpp.obj"):
        return "resources"
    for name, needle in PARTS:
        folder = needle[len("/src"):] if needle.startswith("/src/") and needle.endswith("/") else None
        if folder and folder in rel:
            return name
    return "other"


def code_parts(build, symbols_exe):
    """{part: bytes} of the code section, from the unstripped stub's symbols."""
    owner = {}
    for obj in glob.glob(os.path.join(build, "**", "korvelsfx.dir", "**", "*.obj"), recursive=True):
        part = source_part(os.path.relpath(obj, build))
        for sec, _, scl, _, name in symbols(obj):
            if sec > 0 and scl in (2, 3) and not name.startswith("."):
                owner.setdefault(name, part)
    text = [(value, name) for sec, _, scl, value, name in symbols(symbols_exe)
            if sec == 1 and scl in (2, 3) and not name.startswith(".")]
    out = subprocess.run([OBJDUMP, "-h", symbols_exe], capture_output=True, text=True, check=True).stdout
    m = re.search(r"^\s*0 \.text\s+([0-9a-f]+)\s+([0-9a-f]+)", out, re.M)
    end = int(m.group(1), 16)
    text.sort()
    sizes = {}
    for i, (value, name) in enumerate(text):
        size = (text[i + 1][0] if i + 1 < len(text) else end) - value
        part = owner.get(name) or owner.get(CLONE.sub("", name), "other")
        sizes[part] = sizes.get(part, 0) + size
    if text:
        sizes["other"] = sizes.get("other", 0) + text[0][0]
    return sizes


def main():
    exe = sys.argv[1]
    map_path = os.path.join(os.path.dirname(exe), "korvelsfx.map")
    symbols_exe = os.path.join(os.path.dirname(exe), "korvelsfx.symbols.exe")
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
    if os.path.exists(symbols_exe):
        # The map counts the code section as one piece: the symbols share it out.
        code = sum(v for k, v in sizes.items() if k not in ("imports", "relocations"))
        for k in sizes:
            if k not in ("imports", "relocations"):
                sizes[k] = 0
        parts = code_parts(os.path.dirname(os.path.abspath(exe)), symbols_exe)
        for k, v in parts.items():
            sizes[k] = sizes.get(k, 0) + v
        sizes["other"] += code - sum(parts.values())
    counted = sum(sizes.values()) + rsrc
    fields = ["%s=%d" % (k, v) for k, v in sizes.items()]
    fields.append("windows_resources=%d" % rsrc)
    fields.append("headers_alignment=%d" % (total - counted))
    print("stub: total=%d %s" % (total, " ".join(fields)))


if __name__ == "__main__":
    main()
