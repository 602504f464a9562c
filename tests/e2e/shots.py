#!/usr/bin/env python3
"""Pictures of every window of the extractor, as a user sees them.

  shots.py [OUT_DIR]     (default build/shots)

Runs the real korvelsfx.exe under Wine on a virtual display of its own, at
96, 144 and 192 dots per inch, in English (code page 1252) and in Japanese
(code page 932), and saves one PNG per window, cut to the window, named
WINDOW-DPI-LANGUAGE.png:

  main       the main dialog as it opens
  status     the main dialog during a run, a long name in the status line
  meter      the main dialog during a run of a large archive, a long name
             on the meter
  overwrite  the overwrite question
  box        a message box (About)
  password   the password dialog
  browser    the folder browser

Runs take place in a Wine prefix of their own (build/host/shots-prefix),
so a running end-to-end suite is not disturbed. Every step waits for its
window; a window that does not come fails the run with its reason.
"""
import subprocess
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import E2EFailure, winpath, wait_until  # noqa: E402
from ui_common import IDC_ABOUT, IDC_BROWSE, IDC_METER, IDC_STATUS, IDC_UNZIP, IDCANCEL, IDOK  # noqa: E402

# The shots' own prefix and scratch folders.
harness.E2E_DIR = harness.HOST_DIR / "shots-prefix"
harness.PREFIX = harness.E2E_DIR / "wineprefix"
harness.WORK_DIR = harness.E2E_DIR / "work"
harness.SESSION_FILE = harness.E2E_DIR / "session.json"

DPIS = (96, 144, 192)
# Per language: the locale the programs run under, and an entry name in
# folders whose own name is far wider than the status line and the meter
# (the whole path under the target folder stays within Windows' 260
# characters).
LANGUAGES = {
    "en": (None, "reports/annual/Quarterly summary of the northern region's sample measurements, "
           "every station's readings and corrections - final edition.txt"),
    "ja": ("ja_JP.UTF-8", "報告書/年次/北部地域の観測所で集めた試料の四半期ごとのまとめと各観測所の読み取り値の補正の一覧、最終版.txt"),
}


def crop(png, rect, out):
    left, top, right, bottom = rect
    subprocess.run(["convert", str(png), "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
                    str(out)], check=True, timeout=60)


def shoot(h, out, window, name):
    """Saves the window (as the driver lists it) as OUT/NAME.png."""
    crop(h.screenshot(file="shots-screen.png"), window["rect"], out / f"{name}.png")
    print(f"shots: {out / (name + '.png')}")


def other_dialog(h, proc, title):
    """The program's dialog whose title is not this one (the browser, whose
    caption Windows writes in its own language)."""
    found = []

    def up():
        found[:] = [w for w in h.windows(proc) if w["kind"] == "dialog" and w["title"] != title]
        return bool(found)
    wait_until(up, f"a second dialog of {proc.name}", timeout=30)
    return found[0]


def settle(h):
    """Lets the windows finish painting before a picture: the driver's round
    trip to the program's message queue, twice."""
    for _ in range(2):
        h.driver("version", timeout=10, check=False)


def run_files_shots(h, out, suffix, long_name, large):
    """A run stopped at the overwrite question for the entry behind the
    long-named one: the status line (small archive) or the meter (large
    archive) behind the question still names the long-named entry."""
    folder = h.work / ("l" if large else "s")
    target = folder / "out"
    second = long_name[:-4] + " (2).txt"
    (target / second).parent.mkdir(parents=True, exist_ok=True)
    (target / second).write_bytes(b"old\r\n")
    # 1.5 MiB of noise makes the archive large enough that its run shows the
    # meter from the start.
    data = subprocess.run(["head", "-c", str(3 << 19), "/dev/urandom"], capture_output=True,
                          check=True).stdout if large else b"new\r\n"
    archive = folder / "in.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        z.writestr(long_name, data)
        z.writestr(second, b"new\r\n")
    exe = folder / "sfx.exe"
    h.sfxmake("build", "-o", exe, "--folder", winpath(target), archive)
    proc = h.start(exe)
    dialog = h.wait_window(proc, "dialog")
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    box = h.wait_box(proc)
    if not large:
        shoot(h, out, box, f"overwrite-{suffix}")
    # The question moves aside so that the whole dialog can be seen.
    h.driver("move", "--exe", proc.name, "--box", "--x", 0,
             "--y", max(0, dialog["rect"][1] - (box["rect"][3] - box["rect"][1]) - 4))
    shown = IDC_METER if large else IDC_STATUS
    wait_until(lambda: h.control(proc, shown)["visible"], "the meter" if large else "the status line")
    settle(h)
    shoot(h, out, h.wait_window(proc, "dialog"), f"{'meter' if large else 'status'}-{suffix}")
    # Cancel at the question ends the run (an error box has OK only).
    h.press(proc, id=IDCANCEL if len(box["buttons"]) == 3 else IDOK)
    proc.wait_exit()


def language_shots(h, out, dpi, lang):
    locale, long_name = LANGUAGES[lang]
    if locale:
        h.code_page(locale)
    suffix = f"{dpi}-{lang}"

    exe = h.build(name="Korvel-sample.exe", files={"readme.txt": b"hello\r\n"})
    proc = h.start(exe)
    dialog = h.wait_window(proc, "dialog")
    settle(h)
    shoot(h, out, dialog, f"main-{suffix}")
    h.press(proc, id=IDC_ABOUT, kind="dialog", gone=False)
    shoot(h, out, h.wait_box(proc), f"box-{suffix}")
    h.press(proc, id=IDOK)
    h.press(proc, id=IDC_BROWSE, kind="dialog", gone=False)
    browser = other_dialog(h, proc, dialog["title"])
    settle(h)
    shoot(h, out, browser, f"browser-{suffix}")
    h.driver("post", "--exe", proc.name, "--dialog", "--caption", browser["title"], "--msg", 0x10)  # WM_CLOSE
    wait_until(lambda: len([w for w in h.windows(proc) if w["kind"] == "dialog"]) == 1, "the browser closed")
    h.press(proc, id=IDCANCEL, kind="dialog")
    proc.wait_exit()

    exe = h.build(name="locked.exe", options=["--password", "Sesam"])
    proc = h.start(exe)
    dialog = h.wait_window(proc, "dialog")
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    password = other_dialog(h, proc, dialog["title"])
    settle(h)
    shoot(h, out, password, f"password-{suffix}")
    proc.kill()

    run_files_shots(h, out, suffix, long_name, large=False)
    run_files_shots(h, out, suffix, long_name, large=True)


def set_dpi(dpi):
    """The display's dots per inch for every program of the next session."""
    session = harness.Session.start()
    try:
        env = session.env()
        harness.run_to_end(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                            "/t", "REG_DWORD", "/d", str(dpi), "/f"], env, timeout=120)
    finally:
        session.stop()


def main(dpis=DPIS, languages=tuple(LANGUAGES)):
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else harness.SOURCE_DIR / "build" / "shots"
    out.mkdir(parents=True, exist_ok=True)
    why = harness.wine_starts()
    if why:
        print(f"shots: Wine cannot start on this host ({why}); ./run setup prepares it", file=sys.stderr)
        return 1
    for dpi in dpis:
        set_dpi(dpi)
        session = harness.Session.start()
        try:
            for lang in languages:
                h = harness.Case(session, f"shots-{dpi}-{lang}")
                try:
                    language_shots(h, out, dpi, lang)
                finally:
                    h.finish()
        finally:
            session.stop()
    print(f"shots: pictures in {out}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except E2EFailure as e:
        print(f"shots: {e}", file=sys.stderr)
        sys.exit(1)
