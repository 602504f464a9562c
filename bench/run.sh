#!/usr/bin/env bash
# Every measurement of bench/ (see bench/bench.py): one "bench:" line, with
# "bench-detail:" lines before it.
set -euo pipefail
cd "$(dirname "$0")/.."
exec timeout 1500 python3 bench/bench.py
