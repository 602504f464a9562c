#!/usr/bin/env python3
"""What the archive digests cost a run, one line:

  bench-digest: digest_check_cost=R beside_s=T single_s=T archive_mib=M

The corpus tree of bench/corpus.py (BENCH_DIGEST_MIB, default 64,
mebibytes) is built twice: with --beside (SETUP.ZIP beside the extractor,
every MiB of it held against its SHA-256 as the run reads it) and as one
program file (no digests: the archive is inside the file a signature
covers). `sfxmake verify` runs the extractor's core over both, best CPU
time (user + system) of five interleaved rounds each; R is the beside
time over the single file's, what the check adds (1.05: five percent).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

MIB = int(os.environ.get("BENCH_DIGEST_MIB", "64"))


def main():
    tree = bench.sfx_tree("bench-digest", MIB)
    folder = os.path.join(bench.WORK, "digest-%dmib" % MIB)
    os.makedirs(folder, exist_ok=True)
    beside, single = os.path.join(folder, "SETUP.EXE"), os.path.join(folder, "single.exe")
    # Rebuilt every time: the stub and sfxmake may have changed.
    for exe, extra in ((beside, ["--beside"]), (single, [])):
        bench.run([bench.SFXMAKE, "build", "-q", "--stub", bench.STUB, *extra, "-o", exe, tree],
                  stdout=subprocess.DEVNULL)
    best, _ = bench.best_of({"beside": ([bench.SFXMAKE, "verify", beside], None),
                             "single": ([bench.SFXMAKE, "verify", single], None)})
    size = os.path.getsize(os.path.join(folder, "SETUP.ZIP")) / (1 << 20)
    print("bench-digest: digest_check_cost=%.2f beside_s=%.2f single_s=%.2f archive_mib=%.1f"
          % (best["beside"] / best["single"], best["beside"], best["single"], size))


if __name__ == "__main__":
    main()
