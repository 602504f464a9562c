#!/usr/bin/env bash
# Runs every measurement of bench/ (each bench/*.bench.sh) in turn. Each
# prints its results as "bench: name=value" lines.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for b in bench/*.bench.sh; do
  [ -e "$b" ] || continue
  echo "== $b"
  bash "$b" || status=1
done
exit $status
