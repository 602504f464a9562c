#!/usr/bin/env python3
"""Decrypt-and-verify speed of an AES-256 finished file, one line:

  bench-aes: aes_verify_speed_vs_7z=R ours_s=T 7z_s=T archive_mib=M

The corpus tree of bench/corpus.py (BENCH_AES_MIB, default 32, mebibytes) is
made into a finished file with `sfxmake build --password` (AES-256, the
default); then `sfxmake verify --password` (the extractor's core: key
derivation, decryption, HMAC code, inflate, CRC-32) and `7zz t -p` on the
same file, best CPU time (user + system) of five interleaved rounds each.
R is 7-Zip's time over ours: above 1 means we are faster. Where the core
cannot read the file's AES entries, our figures print as n/a and 7-Zip's
alone are measured.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

MIB = int(os.environ.get("BENCH_AES_MIB", "32"))
PASSWORD = "bench Pässwort"


def main():
    tree = bench.sfx_tree("bench-aes", MIB)
    exe = os.path.join(bench.WORK, "aes-%dmib.exe" % MIB)
    # Rebuilt every time: the stub and sfxmake may have changed.
    bench.run([bench.SFXMAKE, "build", "-q", "--stub", bench.STUB, "--password", PASSWORD, "-o", exe, tree],
              stdout=subprocess.DEVNULL)
    ours = [bench.SFXMAKE, "verify", "--password", PASSWORD, exe]
    theirs = ["7zz", "t", "-bd", "-tzip", "-p" + PASSWORD, exe]
    commands = {"7z": (theirs, None)}
    readable = subprocess.run(ours, capture_output=True).returncode == 0
    if readable:
        commands["ours"] = (ours, None)
    best, _ = bench.best_of(commands)
    size = os.path.getsize(exe) / (1 << 20)
    if readable:
        print("bench-aes: aes_verify_speed_vs_7z=%.2f ours_s=%.2f 7z_s=%.2f archive_mib=%.1f"
              % (best["7z"] / best["ours"], best["ours"], best["7z"], size))
    else:
        print("bench-aes: aes_verify_speed_vs_7z=n/a ours_s=n/a 7z_s=%.2f archive_mib=%.1f" % (best["7z"], size))


if __name__ == "__main__":
    main()
