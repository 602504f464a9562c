#!/usr/bin/env python3
"""Every measurement of bench/, printed as one line:

  bench: inflate_speed_vs_zlib=R inflate_speed_vs_libdeflate=R
         inflate_instructions_per_byte=N inflate_i686_speed_vs_zlib=R
         inflate_i686_instructions_per_byte=N
         extract_speed_vs_bsdtar=R
         extract_speed_vs_7z=R verify_speed_vs_7z=R stored_verify_speed_vs_7z=R
         stub_bytes=N extract_peak_rss_kib=N

Speed ratios are the peer's CPU time over ours: above 1 means we are faster.

- inflate_*: bench/inflate_bench.cpp, the decoder alone in memory with the
  CRC-32 on every side, on BENCH_INFLATE_MIB (default 64) of the corpus;
  instructions per output byte from callgrind on 8 MiB of it.
- inflate_i686_*: the same bench built for the extractor's own target
  (build/win32/bench/inflate_bench.exe: 32-bit Windows, the decoder as the
  extractor compiles it, zlib from the MinGW package linked statically), run
  under Wine on the same corpus, on the route tools/i386-route.sh takes. On
  the emulated route (QEMU translating each 32-bit instruction) the ratio
  follows the emulator's cost of each kind of instruction rather than a
  real processor's cycles; the detail line says which route it was.
- inflate_i686_instructions_per_byte: the instructions QEMU executes of the
  32-bit decoder (bench/inflate_count.cpp built as a 32-bit Linux program
  with the extractor's flags), per output byte of the 8 MiB corpus, with
  zlib's (Debian's i386 build) on the detail line. A steady figure, where
  the emulated timing above moves by 10% from run to run; shown where the
  32-bit cross compiler and QEMU are on the machine (./run setup).
- extract_*: `sfxmake extract` of a finished file against `bsdtar -xf` and
  `7zz x` of the same archive (zip -6 of a corpus tree of BENCH_MIB, default
  128, mebibytes: real text, binaries, random bytes, zeros); verify_*:
  `sfxmake verify` against `7zz t`; stored_*: the same for the tree stored
  (zip -0). CPU time (user + system) of each command, best of five
  interleaved rounds; output folders on the same disk, removed between runs.
- extract_peak_rss_kib: peak memory of `sfxmake extract` on the large file;
  the same on a file a quarter of the size is shown on the "bench-detail"
  lines, to see that it is flat in the archive's size.
- stub_bytes: the size of build/win32/korvelsfx.exe; bench/stub_size.py
  shows where its bytes go.

Corpora and archives are kept under build/bench/ so that reruns only measure.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
WORK = os.path.join(BUILD, "bench")
SFXMAKE = os.path.join(BUILD, "host", "sfxmake")
STUB = os.path.join(BUILD, "win32", "korvelsfx.exe")
INFLATE = os.path.join(BUILD, "host", "bench", "inflate_bench")
INFLATE_I686 = os.path.join(BUILD, "win32", "bench", "inflate_bench.exe")
CORPUS = os.path.join(ROOT, "bench", "corpus.py")
LARGE_MIB = int(os.environ.get("BENCH_MIB", "128"))
INFLATE_MIB = int(os.environ.get("BENCH_INFLATE_MIB", "64"))
GENERATOR = 1  # bump when corpus.py changes, so that cached corpora are remade


def detail(text):
    print("bench-detail: " + text, flush=True)


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def sfx_tree(name, mib):
    """The bench's work folder, sfxmake and the stub checked for (exits
    naming what `name` misses), and a folder of mib MiB of the corpus's
    files, made once and kept."""
    os.makedirs(WORK, exist_ok=True)
    for tool in (SFXMAKE, STUB):
        if not os.path.exists(tool):
            sys.exit("%s: %s is missing (./run build)" % (name, tool))
    tree = os.path.join(WORK, "tree-%dmib-g%d.tree" % (mib, GENERATOR))
    if not os.path.isdir(tree):
        run([sys.executable, CORPUS, "tree", tree + ".part", str(mib)])
        os.rename(tree + ".part", tree)
    return tree


def corpus_file(mib):
    path = os.path.join(WORK, "corpus-%dmib-g%d.bin" % (mib, GENERATOR))
    if not os.path.exists(path):
        run([sys.executable, CORPUS, "cat", path + ".part", str(mib)])
        os.rename(path + ".part", path)
    return path


def archive(mib, level):
    base = os.path.join(WORK, "tree-%dmib-g%d" % (mib, GENERATOR))
    zip_path = "%s-l%d.zip" % (base, level)
    if not os.path.exists(zip_path):
        tree = base + ".tree"
        if not os.path.isdir(tree):
            run([sys.executable, CORPUS, "tree", tree + ".part", str(mib)])
            os.rename(tree + ".part", tree)
        run(["zip", "-q", "-r", "-%d" % level, zip_path + ".part", "."], cwd=tree)
        os.rename(zip_path + ".part", zip_path)
    exe = zip_path[:-4] + ".exe"
    # Rebuilt every time: the stub and sfxmake may have changed.
    run([SFXMAKE, "build", "--stub", STUB, "-o", exe, zip_path], stdout=subprocess.DEVNULL)
    return zip_path, exe


def measure(cmd, out=None):
    """CPU seconds (user + system) and peak resident KiB of one run."""
    if out:
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
    rss_file = os.path.join(WORK, "rss")
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file, *cmd],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if status != 0:
        sys.exit("bench: %s failed: %s" % (" ".join(cmd), err))
    if out:
        shutil.rmtree(out, ignore_errors=True)
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return usage.ru_utime + usage.ru_stime, rss


def best_of(commands, rounds=5):
    """Best CPU time of each named command, rounds interleaved."""
    best = {name: float("inf") for name in commands}
    rss = {name: 0 for name in commands}
    for _ in range(rounds):
        for name, (cmd, out) in commands.items():
            t, m = measure(cmd, out)
            best[name] = min(best[name], t)
            rss[name] = max(rss[name], m)
    return best, rss


def inflate_figures():
    corpus = corpus_file(INFLATE_MIB)
    r = subprocess.run([INFLATE, corpus], check=True, capture_output=True, text=True).stdout
    for line in r.splitlines():
        if not line.startswith("bench:"):
            detail(line)
    m = re.search(r"inflate_speed_vs_zlib=(\S+) inflate_speed_vs_libdeflate=(\S+)", r)
    small = corpus_file(8)
    cg = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                         "--toggle-collect=Inflate(*", INFLATE, small, "--ours-only"],
                        check=True, capture_output=True, text=True).stderr
    instructions = int(re.search(r"Collected : (\d+)", cg).group(1))
    per_byte = instructions / os.path.getsize(small)
    detail("callgrind: %d instructions for %d bytes of output" % (instructions, os.path.getsize(small)))
    return float(m.group(1)), float(m.group(2)), per_byte


def inflate_i686_figure():
    corpus = corpus_file(INFLATE_MIB)
    route = subprocess.run([os.path.join(ROOT, "tools", "i386-route.sh")], check=True, capture_output=True,
                           text=True).stdout.strip().splitlines()[-1]
    emulated = "emulated" in route
    env = dict(os.environ, WINEPREFIX=os.path.join(WORK, "wineprefix"), WINEARCH="win32", WINEDEBUG="-all")
    r = subprocess.run(["wine", INFLATE_I686, "Z:" + corpus], check=True, capture_output=True, text=True,
                       env=env, timeout=1200).stdout
    for line in r.splitlines():
        if not line.startswith("bench:"):
            detail("i686 " + line.strip())
    detail("i686 route: %s%s" % (route, "; emulated: the ratio follows the emulator's cost of each instruction, "
                                 "not a real 32-bit processor's cycles (instructions counted below)" if emulated else ""))
    return float(re.search(r"inflate_speed_vs_zlib=(\S+)", r).group(1))


I686_CXX = "i686-linux-gnu-g++"
I386_ZLIB = "/usr/lib/i386-linux-gnu/libz.a"
QEMU_I386 = "/usr/bin/qemu-i386"
# The decoder's code as the extractor compiles it: -Os and the code flags of
# KORVEL_STUB_FLAGS (cmake/win32.cmake).
STUB_CODE_FLAGS = ["-Os", "-DNDEBUG", "-std=c++20", "-fno-exceptions", "-fno-rtti", "-fno-threadsafe-statics",
                   "-mpreferred-stack-boundary=2", "-fomit-frame-pointer", "-fno-jump-tables"]
STREAM_SIZES = (65536, 300000, 1 << 20, 4 << 20, 150000, 2 << 20)  # as inflate_bench cuts its corpus


def qemu_instructions(program, args):
    """Guest instructions QEMU executes of one run: each translated block's
    length from the in_asm log, times the block's executions from the exec
    log (block chaining off, so that every execution is logged)."""
    proc = subprocess.Popen([QEMU_I386, "-d", "in_asm,exec,nochain", program, *args],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    length, total, block, count = {}, 0, None, 0
    for line in proc.stderr:
        if line.startswith("IN:"):
            block, count = None, 0
        elif line.startswith("0x"):
            if block is None:
                block = int(line[2:line.index(":")], 16)
            count += 1
            length[block] = count
        elif line.startswith("Trace "):
            total += length.get(int(line.split("/")[1], 16), 0)
    if proc.wait() != 0:
        sys.exit("bench: %s %s failed under QEMU" % (program, " ".join(args)))
    return total


def inflate_i686_instructions():
    """Instructions per output byte of the 32-bit decoder and of zlib's, or
    None where the tools are missing."""
    if not (shutil.which(I686_CXX) and os.path.exists(I386_ZLIB) and os.path.exists(QEMU_I386)):
        detail("i686 instructions: not counted (%s, %s and %s are needed; ./run setup)" % (I686_CXX, I386_ZLIB,
                                                                                            QEMU_I386))
        return None
    program = os.path.join(WORK, "inflate_count-i386")
    src = os.path.join(ROOT, "src")
    run([I686_CXX, "-static", *STUB_CODE_FLAGS, "-I" + src, "-o", program,
         os.path.join(ROOT, "bench", "inflate_count.cpp"), os.path.join(src, "decode", "inflate.cpp"),
         os.path.join(src, "decode", "huffman.cpp"), os.path.join(src, "decode", "crc32.cpp"), I386_ZLIB])
    with open(corpus_file(8), "rb") as f:
        corpus = f.read()
    streams = os.path.join(WORK, "streams-8mib.bin")
    with open(streams, "wb") as f:
        at, k = 0, 0
        while at < len(corpus):
            piece = corpus[at:at + STREAM_SIZES[k % len(STREAM_SIZES)]]
            z = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed = z.compress(piece) + z.flush()
            f.write(struct.pack("<III", len(piece), zlib.crc32(piece), len(packed)) + packed)
            at, k = at + len(piece), k + 1
    base = qemu_instructions(program, ["none", streams])
    ours = (qemu_instructions(program, ["ours", streams]) - base) / len(corpus)
    theirs = (qemu_instructions(program, ["zlib", streams]) - base) / len(corpus)
    detail("i686 instructions per output byte (QEMU's count, 8 MiB, CRC-32 included): ours=%.2f zlib=%.2f "
           "(%.2fx fewer)" % (ours, theirs, theirs / ours))
    return ours


def main():
    os.makedirs(WORK, exist_ok=True)
    for tool in (SFXMAKE, STUB, INFLATE, INFLATE_I686):
        if not os.path.exists(tool):
            sys.exit("bench: %s is missing (./run build)" % tool)
    for tool in ("zip", "bsdtar", "7zz", "valgrind", "/usr/bin/time", "wine"):
        if not shutil.which(tool):
            sys.exit("bench: %s is missing (./run setup)" % tool)

    vs_zlib, vs_libdeflate, per_byte = inflate_figures()
    i686_vs_zlib = inflate_i686_figure()
    i686_per_byte = inflate_i686_instructions()

    out = os.path.join(WORK, "out")
    zip6, exe6 = archive(LARGE_MIB, 6)
    zip0, exe0 = archive(LARGE_MIB, 0)
    small_zip, small_exe = archive(max(LARGE_MIB // 4, 1), 6)
    commands = {
        "ours_extract": ([SFXMAKE, "extract", exe6, out], out),
        "bsdtar_extract": (["bsdtar", "-xf", zip6, "-C", out], out),
        "7z_extract": (["7zz", "x", "-y", "-bd", "-tzip", "-o" + out, zip6], out),
        "ours_verify": ([SFXMAKE, "verify", exe6], None),
        "7z_verify": (["7zz", "t", "-bd", "-tzip", zip6], None),
        "ours_stored_verify": ([SFXMAKE, "verify", exe0], None),
        "7z_stored_verify": (["7zz", "t", "-bd", "-tzip", zip0], None),
    }
    best, rss = best_of(commands)
    _, rss_small = measure([SFXMAKE, "extract", small_exe, out], out)
    size = os.path.getsize(zip6)
    for name, t in best.items():
        detail("%-18s %.2f s CPU" % (name, t))
    detail("archive %.1f MiB (zip -6 of %d MiB); peak memory of sfxmake extract: %d KiB, "
           "%d KiB on a quarter of the size" % (size / (1 << 20), LARGE_MIB, rss["ours_extract"], rss_small))
    stub_bytes = os.path.getsize(STUB)
    sizes = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "stub_size.py"), STUB],
                           capture_output=True, text=True)
    if sizes.returncode == 0:
        detail(sizes.stdout.strip())
    print("bench: inflate_speed_vs_zlib=%.2f inflate_speed_vs_libdeflate=%.2f inflate_instructions_per_byte=%.2f "
          "inflate_i686_speed_vs_zlib=%.2f inflate_i686_instructions_per_byte=%s extract_speed_vs_bsdtar=%.2f extract_speed_vs_7z=%.2f verify_speed_vs_7z=%.2f "
          "stored_verify_speed_vs_7z=%.2f stub_bytes=%d extract_peak_rss_kib=%d" % (
              vs_zlib, vs_libdeflate, per_byte, i686_vs_zlib,
              "n/a" if i686_per_byte is None else "%.2f" % i686_per_byte,
              best["bsdtar_extract"] / best["ours_extract"], best["7z_extract"] / best["ours_extract"],
              best["7z_verify"] / best["ours_verify"], best["7z_stored_verify"] / best["ours_stored_verify"],
              stub_bytes, rss["ours_extract"]))


if __name__ == "__main__":
    main()
