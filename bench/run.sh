#!/usr/bin/env bash
# Every measurement of bench/: the engine (bench/bench.py: one "bench:" line,
# with "bench-detail:" lines before it), then what sfxmake packs against
# 7-Zip's strongest Deflate ("bench-pack:" lines, bench/pack_size.bench.sh),
# what converting other methods to Deflate costs a build
# ("bench-convert:" lines, bench/convert.bench.py), and the decrypt-and-verify
# speed of an AES-256 file against 7-Zip ("bench-aes:", bench/aes.bench.py),
# and what checking an archive beside the extractor against its digests costs
# a run ("bench-digest:", bench/digest.bench.py).
set -euo pipefail
cd "$(dirname "$0")/.."
timeout 1500 python3 bench/bench.py
timeout 1200 bash bench/pack_size.bench.sh
timeout 1200 python3 bench/convert.bench.py
timeout 1200 python3 bench/aes.bench.py
timeout 1200 python3 bench/digest.bench.py
