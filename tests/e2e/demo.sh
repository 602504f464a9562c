#!/usr/bin/env bash
# ./run demo: packs a sample folder into a self-extractor with sfxmake,
# unpacks it under Wine in unattended mode, lists what came out, and saves a
# screenshot of the main dialog in build/demo-dialog.png.
#
#   tests/e2e/demo.sh [FOLDER]     pack FOLDER instead of the generated sample
#
# Everything lands under build/demo: the finished file (sample.exe), the
# Wine prefix, and the unpacked tree (build/demo/unpacked, which the
# extractor sees as K:\unpacked).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DEMO=$ROOT/build/demo
SFXMAKE=$ROOT/build/host/sfxmake
OUT=$DEMO/sample.exe
SHOT=$ROOT/build/demo-dialog.png

export WINEPREFIX=$DEMO/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32

XVFB_PID=
WINE_PID=
cleanup() {
  if [ -n "$WINE_PID" ] && kill -0 "$WINE_PID" 2>/dev/null; then kill "$WINE_PID" 2>/dev/null || true; fi
  # Stop this prefix's own wineserver (and so every process of the demo).
  [ -d "$WINEPREFIX" ] && timeout 30 wineserver -k 2>/dev/null || true
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }

[ -x "$SFXMAKE" ] || { echo "demo: $SFXMAKE is missing; run ./run build" >&2; exit 1; }

# ---- the folder to pack ---------------------------------------------------
if [ $# -ge 1 ]; then
  INPUT=$(cd "$1" && pwd)
else
  INPUT=$DEMO/sample
  rm -rf "$INPUT"
  mkdir -p "$INPUT/docs/notes"
  printf 'Korvel Self-Extractor demo\r\n\r\nThese files came out of sample.exe.\r\n' > "$INPUT/README.TXT"
  printf 'line %d of a longer text, enough to be worth compressing\r\n' $(seq 1 400) > "$INPUT/docs/long.txt"
  printf 'a note in a subfolder\r\n' > "$INPUT/docs/notes/note.txt"
  printf 'name,size\r\nREADME.TXT,small\r\n' > "$INPUT/table.csv"
fi

step "packing $INPUT"
rm -f "$OUT"
"$SFXMAKE" build -o "$OUT" --auto "$INPUT"
ls -l "$OUT"

# ---- a display and a Wine prefix -----------------------------------------
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { DISPLAY=:$n; break; }
  done
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "creating the Wine prefix (once)"
  timeout 900 wineboot -i >/dev/null 2>&1
fi
timeout 300 wineserver -w 2>/dev/null || true
# K: is build/demo, so the unpacked tree lands next to the finished file.
ln -sfn "$DEMO" "$WINEPREFIX/dosdevices/k:"

# ---- unattended run ---------------------------------------------------------
step "unpacking in unattended mode: sample.exe -AUTO K:\\unpacked"
rm -rf "$DEMO/unpacked"
rc=0
timeout 600 wine "$OUT" -AUTO 'K:\unpacked' || rc=$?
echo "exit code $rc"
[ -d "$DEMO/unpacked" ] || { echo "demo: nothing was unpacked" >&2; exit 1; }
( cd "$DEMO/unpacked" && find . -type f -printf '%10s  %TY-%Tm-%Td %TH:%TM  %P\n' | sort -k4 )
if diff -r "$INPUT" "$DEMO/unpacked" >/dev/null; then
  echo "the unpacked tree equals the packed folder"
else
  echo "demo: the unpacked tree differs from the packed folder" >&2
  diff -r "$INPUT" "$DEMO/unpacked" >&2 || true
  exit 1
fi

# ---- the main dialog ---------------------------------------------------------
step "showing the main dialog (-NOAUTO) for a screenshot"
wine "$OUT" -NOAUTO &
WINE_PID=$!
WID=
# At most three minutes: a first GUI start under an emulator takes long.
for _ in $(seq 1 900); do
  WID=$(xdotool search --name '^Korvel Self-Extractor - sample\.exe$' 2>/dev/null | head -n1 || true)
  [ -n "$WID" ] && break
  sleep 0.2
done
if [ -z "$WID" ]; then
  echo "demo: the main dialog did not appear" >&2
  import -window root "$SHOT" 2>/dev/null || true
  exit 1
fi
sleep 1   # let the dialog finish painting
import -window root "$SHOT"
echo "screenshot: $SHOT"
# Close it as a user would: Esc is the Close button.
xdotool windowfocus --sync "$WID" key Escape 2>/dev/null || xdotool key Escape || true
for _ in $(seq 1 300); do kill -0 "$WINE_PID" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$WINE_PID" 2>/dev/null; then
  echo "demo: the dialog did not close on Esc" >&2
  exit 1
fi
wait "$WINE_PID" || true
WINE_PID=
echo "done"
