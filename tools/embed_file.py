#!/usr/bin/env python3
"""Writes a C++ source that holds a file's bytes as an array:
    embed_file.py INPUT OUTPUT.cpp SYMBOL       (INPUT "-": no bytes)
defines `extern const unsigned char SYMBOL[]` and `extern const unsigned long SYMBOL_size`."""
import os
import sys

src, out, sym = sys.argv[1:4]
data = b"" if src == "-" else open(src, "rb").read()
lines = [",".join(str(b) for b in data[i:i + 32]) for i in range(0, len(data), 32)]
body = ",\n".join(lines) if data else "0"
text = (f"// Generated from {src.rsplit('/', 1)[-1]} at build time.\n"
        f"extern const unsigned char {sym}[] = {{\n{body}\n}};\n"
        f"extern const unsigned long {sym}_size = {len(data)}ul;\n")
tmp = out + ".tmp"
with open(tmp, "w") as f:
    f.write(text)
os.replace(tmp, out)
