#!/usr/bin/env bash
# Decoder throughput in file mode against zlib and libdeflate on the same
# streams (64 MiB of mixed data, zlib level 6).
set -euo pipefail
cd "$(dirname "$0")/.."
exe=build/host/bench/inflate_bench
[ -x "$exe" ] || cmake --build build/host --target inflate_bench -j 2 >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
timeout 900 "$exe" "$scratch"
