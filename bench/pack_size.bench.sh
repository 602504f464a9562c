#!/usr/bin/env bash
# Size of what `sfxmake build` packs against 7-Zip's strongest Deflate zip
# (`7zz a -tzip -mx=9`) of the same folder, on two folders: this project's
# sources (the reference corpus) and a large real folder (PACK_BENCH_DIR,
# default /usr/share/doc). The archive part of the finished file counts: from
# its first local header to its end, the section-alignment padding left out.
#
#   bench-pack: pack_<folder>_ours=N         archive part, default level (bytes)
#   bench-pack: pack_<folder>_best=N         archive part with --best (corpus only;
#                                       zopfli takes minutes on a large folder)
#   bench-pack: pack_<folder>_7zip=N         7zz -mx=9 zip (bytes)
#   bench-pack: pack_<folder>_ratio=R        ours / 7-Zip's (at most 1 is the goal)
#   bench-pack: pack_<folder>_seconds=S      wall time of sfxmake build
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SFXMAKE=${SFXMAKE:-$ROOT/build/host/sfxmake}
WORK=$ROOT/build/bench/pack
BIG=${PACK_BENCH_DIR:-/usr/share/doc}
mkdir -p "$WORK"
rm -rf "$WORK/corpus"
git -C "$ROOT" archive --format=tar HEAD | (mkdir -p "$WORK/corpus" && tar -x -C "$WORK/corpus")

exec python3 - "$SFXMAKE" "$WORK" "$BIG" <<'PY'
import os, struct, subprocess, sys, time, zipfile

sfxmake, work, big = sys.argv[1:4]


def archive_part(exe):
    data = open(exe, "rb").read()
    with zipfile.ZipFile(exe) as z:
        infos = z.infolist()
        first = min(i.header_offset for i in infos)
        pad = 0
        for i in infos:
            nlen, elen = struct.unpack_from("<HH", data, i.header_offset + 26)
            extra = data[i.header_offset + 30 + nlen:i.header_offset + 30 + nlen + elen]
            pos = 0
            while pos + 4 <= len(extra):
                tag, size = struct.unpack_from("<HH", extra, pos)
                pad += 4 + size if tag == 0xD935 else 0
                pos += 4 + size
    return len(data) - first - pad


def measure(label, folder, best):
    exe = os.path.join(work, label + ".exe")
    t = time.monotonic()
    subprocess.run([sfxmake, "build", "--quiet", "-o", exe, folder], check=True, stdout=subprocess.DEVNULL)
    seconds = time.monotonic() - t
    ours = archive_part(exe)
    z7 = os.path.join(work, label + ".7z.zip")
    if os.path.exists(z7):
        os.remove(z7)
    subprocess.run(["7zz", "a", "-tzip", "-mx=9", "-bd", z7, "."], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    theirs = os.path.getsize(z7)
    print(f"bench-pack: pack_{label}_ours={ours}")
    if best:
        subprocess.run([sfxmake, "build", "--best", "--quiet", "-o", exe, folder], check=True,
                       stdout=subprocess.DEVNULL)
        print(f"bench-pack: pack_{label}_best={archive_part(exe)}")
    print(f"bench-pack: pack_{label}_7zip={theirs}")
    print(f"bench-pack: pack_{label}_ratio={ours / theirs:.4f}")
    print(f"bench-pack: pack_{label}_seconds={seconds:.1f}")
    os.remove(exe)
    os.remove(z7)


measure("corpus", os.path.join(work, "corpus"), True)
measure(os.path.basename(big.rstrip("/")) or "big", big, False)
PY
