#!/usr/bin/env bash
# Size of the extractor stub, the fixed cost every finished file carries.
# Goal: at most 96 KiB (98304 bytes).
set -euo pipefail
cd "$(dirname "$0")/.."
stub=build/win32/korvelsfx.exe
bytes=$(stat -c %s "$stub")
echo "bench: stub_bytes=$bytes"
echo "bench: stub_goal_bytes=98304"
