#!/usr/bin/env python3
"""The stub's import check refuses each kind of import and header that would
keep an old Windows from loading the file, and passes a clean one. Each case
is a small PE image written here, checked against a short list."""
import os
import struct
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_stub_imports.py")
LIST = """# a short list
version subsystem 3.10 [1]
version os        3.10 [1]
KERNEL32.dll ExitProcess NT 3.1, Windows 95 [1]
USER32.dll   MessageBoxA NT 3.1, Windows 95 [1]
"""
CLEAN = [("KERNEL32.dll", ["ExitProcess"]), ("USER32.dll", ["MessageBoxA"])]


def make_pe(imports, subsystem=(3, 10), os_version=(3, 10), tls=False):
    """An i386 PE32 image with one section at 0x1000 that holds the import
    table: imports is [(DLL, [function name, or ordinal number])]."""
    base = 0x1000
    body = bytearray(20 * (len(imports) + 1))
    for i, (dll, functions) in enumerate(imports):
        thunks = len(body)
        body += bytes(4 * (len(functions) + 1))
        for j, f in enumerate(functions):
            if isinstance(f, int):
                entry = 0x80000000 | f
            else:
                entry = base + len(body)
                body += b"\0\0" + f.encode() + b"\0"
            struct.pack_into("<I", body, thunks + 4 * j, entry)
        name = base + len(body)
        body += dll.encode() + b"\0"
        struct.pack_into("<5I", body, 20 * i, base + thunks, 0, 0, name, base + thunks)
    tls_at = base + len(body)
    body += bytes(24)
    raw = (len(body) + 0x1FF) & ~0x1FF

    opt = bytearray(0xE0)
    struct.pack_into("<H", opt, 0, 0x10B)
    struct.pack_into("<II", opt, 32, 0x1000, 0x200)              # section and file alignment
    struct.pack_into("<HH", opt, 40, *os_version)
    struct.pack_into("<HH", opt, 48, *subsystem)
    struct.pack_into("<II", opt, 56, 0x2000, 0x200)              # image and header size
    struct.pack_into("<H", opt, 68, 2)                            # GUI
    struct.pack_into("<I", opt, 92, 16)
    struct.pack_into("<II", opt, 96 + 8, base, 20 * (len(imports) + 1))
    if tls:
        struct.pack_into("<II", opt, 96 + 8 * 9, tls_at, 24)
    section = struct.pack("<8sIIII12xI", b".idata", len(body), base, raw, 0x200, 0xC0000040)
    head = bytearray(0x40)
    head[:2] = b"MZ"
    struct.pack_into("<I", head, 60, 0x40)
    head += b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 0xE0, 0x102) + opt + section
    head += bytes(0x200 - len(head))
    return bytes(head + body + bytes(raw - len(body)))


# (case, image, expected exit code, expected fault lines after "NAME: ")
CASES = [
    ("clean", make_pe(CLEAN), 0, []),
    ("C runtime", make_pe(CLEAN + [("msvcrt.dll", ["memcpy", "_setjmp3"])]), 1,
     ["imports memcpy from msvcrt.dll, the C runtime", "imports _setjmp3 from msvcrt.dll, the C runtime"]),
    ("unlisted function", make_pe([("KERNEL32.dll", ["ExitProcess", "CreateFileW"])]), 1,
     ["imports KERNEL32.dll CreateFileW, which tools/stub_imports.txt does not list"]),
    ("unlisted DLL", make_pe(CLEAN + [("SHELL32.dll", ["SHBrowseForFolderA"])]), 1,
     ["imports SHELL32.dll SHBrowseForFolderA, which tools/stub_imports.txt does not list"]),
    ("ordinal", make_pe([("USER32.dll", ["MessageBoxA", 17])]), 1,
     ["imports ordinal 17 of USER32.dll; ordinals differ between Windows versions"]),
    ("subsystem 4.0", make_pe(CLEAN, subsystem=(4, 0)), 1, ["subsystem version 4.00, not 3.10"]),
    ("subsystem 3.51, os 5.1", make_pe(CLEAN, subsystem=(3, 51), os_version=(5, 1)), 1,
     ["subsystem version 3.51, not 3.10", "operating system version 5.01, not 3.10"]),
    ("TLS", make_pe(CLEAN, tls=True), 1, ["has a TLS directory (its callbacks would run before the entry point)"]),
    ("no import table", make_pe([]), 1, ["has no import table"]),
    ("not a PE", b"MZ" + bytes(100), 1, ["no PE header"]),
]


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "list.txt")
        with open(listing, "w") as f:
            f.write(LIST)
        for case, image, code, faults in CASES:
            exe = os.path.join(tmp, "stub.exe")
            with open(exe, "wb") as f:
                f.write(image)
            got = subprocess.run([sys.executable, CHECK, exe, listing], capture_output=True, text=True)
            want = "".join(f"check_stub_imports: {exe}: {line}\n" for line in faults)
            if got.returncode != code or got.stderr != want:
                print(f"FAIL {case}: exit {got.returncode}, wanted {code}\n got:\n{got.stderr} wanted:\n{want}")
                failed += 1
    if failed:
        print(f"{failed} of {len(CASES)} cases failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
