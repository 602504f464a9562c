#!/usr/bin/env bash
# Extraction speed and memory of `sfxmake extract` (the extractor's own core
# on the host) against unzip and 7-Zip, on one finished file of mixed text,
# binary and random data packed with `zip -6`.
#
#   bench: extract_speed_vs_unzip=R   wall time of unzip / ours (above 1: ours is faster)
#   bench: extract_speed_vs_7z=R      wall time of 7zz / ours
#   bench: extract_peak_rss_kib=N     peak memory of sfxmake extract on the large file
#                                     (/usr/bin/time %M)
#   bench: extract_peak_rss_kib_small=N   the same on a file a quarter of the size
#
# Each tool extracts the same file three times into a fresh folder on the
# same disk; the best time counts. The generated trees and archives are kept
# under build/bench/ so that reruns only extract. EXTRACT_BENCH_MIB sets the
# large size (default 256).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SFXMAKE=${SFXMAKE:-$ROOT/build/host/sfxmake}
STUB=${STUB:-$ROOT/build/win32/korvelsfx.exe}
WORK=$ROOT/build/bench/extract
LARGE_MIB=${EXTRACT_BENCH_MIB:-256}
SMALL_MIB=$((LARGE_MIB / 4))
mkdir -p "$WORK"

for tool in "$SFXMAKE" unzip 7zz zip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "extract.bench: $tool is missing" >&2; exit 1; }
done

exec python3 - "$SFXMAKE" "$STUB" "$WORK" "$LARGE_MIB" "$SMALL_MIB" <<'PY'
import os, random, shutil, subprocess, sys, time

sfxmake, stub, work, large_mib, small_mib = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
GENERATOR = 1  # bump when the data below changes, so that caches are rebuilt


def make_tree(root, total):
    """About `total` bytes in files of 1 KiB to 8 MiB: a third text, a third
    structured binary, a third random."""
    rnd = random.Random(1998)
    words = [bytes(rnd.choice(b"etaoinshrdlucmfwypvbgkjqxz") for _ in range(rnd.randint(2, 10)))
             for _ in range(5000)]
    text = bytearray()
    while len(text) < 4 << 20:
        line = b" ".join(rnd.choice(words) for _ in range(rnd.randint(4, 14)))
        text += line.capitalize() + b".\n"
    binary = bytearray()
    for i in range((4 << 20) // 16):
        binary += (i * 2654435761 & 0xFFFFFFFF).to_bytes(4, "little") + bytes([i & 0xFF, 0, 0, 0])
        binary += (rnd.getrandbits(16) if i % 7 == 0 else i & 0xFFFF).to_bytes(2, "little") + b"\x90\x90\xc3\xcc\0\0"
    made = 0
    n = 0
    while made < total:
        kind = n % 3
        size = min(rnd.choice([1 << 10, 5000, 32768, 100000, 1 << 20, 3 << 20, 8 << 20]), total - made)
        if kind == 0:
            at = rnd.randrange(len(text) - size) if size < len(text) else 0
            data = bytes(text[at:at + size])
        elif kind == 1:
            at = rnd.randrange(len(binary) - size) if size < len(binary) else 0
            data = bytes(binary[at:at + size])
        else:
            data = rnd.randbytes(size)
        folder = os.path.join(root, "d%02d" % (n % 17), "s%d" % (n % 5))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.%s" % (n, ("txt", "bin", "rnd")[kind])), "wb") as f:
            f.write(data)
        made += len(data)
        n += 1


def finished_file(mib):
    base = os.path.join(work, "mixed-%dmib-g%d" % (mib, GENERATOR))
    archive, exe = base + ".zip", base + ".exe"
    if not os.path.exists(archive):
        tree = base + ".tree"
        shutil.rmtree(tree, ignore_errors=True)
        make_tree(tree, mib << 20)
        subprocess.run(["zip", "-q", "-r", "-6", archive + ".part", "."], cwd=tree, check=True)
        os.rename(archive + ".part", archive)
        shutil.rmtree(tree)
    # Rebuilt every time: the stub and sfxmake may have changed.
    subprocess.run([sfxmake, "build", "--stub", stub, "-o", exe, archive], check=True, stdout=subprocess.DEVNULL)
    return exe


def timed(cmd, out):
    """Wall time and peak resident memory (KiB) of one run into a fresh
    folder. The memory comes from /usr/bin/time, a small process of its own:
    a child forked straight from this script would be charged this script's
    own peak."""
    shutil.rmtree(out, ignore_errors=True)
    os.sync()
    rss_file = os.path.join(work, "rss")
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file, *cmd],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("extract.bench: %s failed: %s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
    shutil.rmtree(out, ignore_errors=True)
    with open(rss_file) as f:
        return elapsed, int(f.read().split()[-1])


large = finished_file(large_mib)
small = finished_file(small_mib)
out = os.path.join(work, "out")
tools = {
    "ours": lambda f: [sfxmake, "extract", f, out],
    "unzip": lambda f: ["unzip", "-qq", "-o", f, "-d", out],
    "7z": lambda f: ["7zz", "x", "-y", "-bd", "-tzip", "-o" + out, f],
}
best = {name: float("inf") for name in tools}
rss = 0
for round_ in range(3):
    for name, cmd in tools.items():
        t, m = timed(cmd(large), out)
        best[name] = min(best[name], t)
        if name == "ours":
            rss = max(rss, m)
rss_small = max(timed(tools["ours"](small), out)[1] for _ in range(2))

size = os.path.getsize(large)
for name, t in best.items():
    print("extract.bench: %-5s best %.2f s (%.0f MiB/s of archive)" % (name, t, size / t / (1 << 20)))
print("bench: extract_speed_vs_unzip=%.2f extract_speed_vs_7z=%.2f" % (best["unzip"] / best["ours"], best["7z"] / best["ours"]))
print("bench: extract_peak_rss_kib=%d" % rss)
print("bench: extract_peak_rss_kib_small=%d" % rss_small)
PY
