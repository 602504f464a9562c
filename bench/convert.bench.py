#!/usr/bin/env python3
"""What `sfxmake build` costs on a .zip whose entries it must convert to
Deflate, against the same tree zipped with Deflate (which it copies):

  bench-convert: convert_<method>_cpu_s=S         CPU time of the build
  bench-convert: convert_<method>_vs_deflate=R    that over the Deflate zip's
  bench-convert: convert_<method>_peak_rss_kib=N  peak memory of the build

on the bench corpus tree of BENCH_CONVERT_MIB (default 32) mebibytes, zipped
by 7-Zip with each method. A build decodes each entry into a temporary file
and packs it from there, so its peak memory follows the largest entry (the
Deflate output and the mapped input), not the archive.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

MIB = int(os.environ.get("BENCH_CONVERT_MIB", "32"))
METHODS = ("Deflate", "Deflate64", "BZip2", "LZMA", "XZ")


def main():
    work = os.path.join(bench.WORK, "convert")
    os.makedirs(work, exist_ok=True)
    tree = os.path.join(work, "tree-%dmib-g%d" % (MIB, bench.GENERATOR))
    if not os.path.isdir(tree):
        bench.run([sys.executable, bench.CORPUS, "tree", tree + ".part", str(MIB)])
        os.rename(tree + ".part", tree)
    cpu = {}
    for method in METHODS:
        source = os.path.join(work, "%s-%dmib.zip" % (method, MIB))
        if not os.path.exists(source):
            bench.run(["7zz", "a", "-tzip", "-bd", "-mm=" + method, source + ".part.zip", "."], cwd=tree,
                      stdout=subprocess.DEVNULL)
            os.rename(source + ".part.zip", source)
        exe = os.path.join(work, method + ".exe")
        best, rss = float("inf"), 0
        for _ in range(3):
            t, m = bench.measure([bench.SFXMAKE, "build", "--stub", bench.STUB, "-q", "-o", exe, source])
            best, rss = min(best, t), max(rss, m)
        cpu[method] = best
        print("bench-convert: convert_%s_cpu_s=%.2f" % (method.lower(), best))
        print("bench-convert: convert_%s_peak_rss_kib=%d" % (method.lower(), rss))
    for method in METHODS[1:]:
        print("bench-convert: convert_%s_vs_deflate=%.1f" % (method.lower(), cpu[method] / cpu["Deflate"]))


if __name__ == "__main__":
    main()
