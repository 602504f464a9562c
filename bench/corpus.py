#!/usr/bin/env python3
"""Makes the benchmark corpus: a folder tree of about MIB mebibytes in files
of 1 KiB to 8 MiB, a third real text (C headers, Python sources,
documentation found on this machine), a third real binaries (programs and
shared libraries), the rest random bytes and runs of zeros.

    corpus.py tree DIR MIB      the tree
    corpus.py cat FILE MIB      the same mix as one file

Deterministic for a given machine: files are taken in sorted order.
"""
import os
import random
import sys

TEXT_ROOTS = ["/usr/include", "/usr/lib/python3", "/usr/share/doc", "/usr/share/perl"]
BINARY_ROOTS = ["/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/libexec"]
TEXT_SUFFIXES = (".h", ".py", ".txt", ".md", ".pm", ".pl", ".rst", ".html", "README", "copyright", "changelog")


def gather(roots, want, accept):
    pool = bytearray()
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                if os.path.islink(path) or not accept(path):
                    continue
                try:
                    with open(path, "rb") as f:
                        pool += f.read(want - len(pool))
                except OSError:
                    continue
                if len(pool) >= want:
                    return bytes(pool)
    return bytes(pool)


def is_text(path):
    if not path.endswith(TEXT_SUFFIXES):
        return False
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return False
    return b"\0" not in head


def is_binary(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def pieces(total):
    """(kind, data) pieces adding up to total bytes."""
    rnd = random.Random(1998)
    pool_size = min(total // 3 + (8 << 20), 96 << 20)
    text = gather(TEXT_ROOTS, pool_size, is_text)
    binary = gather(BINARY_ROOTS, pool_size, is_binary)
    if len(text) < (1 << 20) or len(binary) < (1 << 20):
        sys.exit("corpus.py: not enough text or binaries on this machine")
    made = 0
    n = 0
    while made < total:
        kind = ("txt", "bin", "txt", "bin", "rnd", "zero")[n % 6]
        size = min(rnd.choice([1 << 10, 5000, 32768, 100000, 1 << 20, 3 << 20, 8 << 20]), total - made)
        if kind in ("txt", "bin"):
            pool = text if kind == "txt" else binary
            size = min(size, len(pool))
            at = rnd.randrange(len(pool) - size + 1)
            data = pool[at:at + size]
        elif kind == "rnd":
            data = rnd.randbytes(size)
        else:
            data = bytes(size)
        yield n, kind, data
        made += len(data)
        n += 1


def main():
    mode, target, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
    total = mib << 20
    if mode == "tree":
        for n, kind, data in pieces(total):
            folder = os.path.join(target, "d%02d" % (n % 17), "s%d" % (n % 5))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "f%05d.%s" % (n, kind)), "wb") as f:
                f.write(data)
    else:
        with open(target, "wb") as f:
            for _, _, data in pieces(total):
                f.write(data)


if __name__ == "__main__":
    main()
