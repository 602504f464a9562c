"""The end-to-end harness: the real extractor under Wine on a virtual display.

A session is one Wine prefix (build/host/e2e/wineprefix, made once and kept),
one Xvfb display and one persistent wine server. CTest starts the session
once per run (session.py start, a fixture) and stops it at the end; a suite
run by hand without a session starts its own and stops it when it ends.

Each case gets a Case object (`h`): a fresh work folder, sfxmake, programs
started under Wine, the driver that reads and works their windows, per-case
host settings (Windows version, registry values, drive A:, code page) that
are undone when the case ends, and a screenshot when it fails.
"""
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("KORVEL_SOURCE_DIR", Path(__file__).resolve().parents[2]))
HOST_DIR = Path(os.environ.get("KORVEL_HOST_DIR", SOURCE_DIR / "build" / "host"))
WIN32_DIR = Path(os.environ.get("KORVEL_WIN32_DIR", SOURCE_DIR / "build" / "win32"))

E2E_DIR = HOST_DIR / "e2e"
PREFIX = E2E_DIR / "wineprefix"
SESSION_FILE = E2E_DIR / "session.json"
WORK_DIR = E2E_DIR / "work"
SHOT_DIR = E2E_DIR / "screenshots"

STUB = WIN32_DIR / "korvelsfx.exe"
DRIVER = WIN32_DIR / "e2e" / "driver.exe"
RECORDER = WIN32_DIR / "e2e" / "recorder.exe"
TESTBOX = WIN32_DIR / "e2e" / "testbox.exe"
SFXMAKE = HOST_DIR / "sfxmake"

POLL = 0.05


def _emulated():
    """True when 32-bit programs run through the user-mode emulator that
    ./run setup registers on hosts without native 32-bit execution."""
    try:
        return Path("/proc/sys/fs/binfmt_misc/korvel-i386").read_text().startswith("enabled")
    except OSError:
        return False


# Every wait of the harness is bounded; under the emulator, on a loaded
# two-core machine, a program start costs seconds, so the bounds stretch by
# this factor there (KORVEL_E2E_SLOW overrides it). Waits end as soon as what
# they wait for is there, so a larger bound costs nothing when all is well.
SLOW = float(os.environ.get("KORVEL_E2E_SLOW") or (6 if _emulated() else 1))


def bound(seconds):
    return seconds * SLOW


class E2EFailure(AssertionError):
    pass


# ---- texts the extractor shows ------------------------------------------

# The facts of the extractor that the cases compare with (texts, control ids,
# the configuration block) are read from its sources by tools/korvel_sources.py.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import korvel_sources as sources  # noqa: E402

message = sources.message         # a catalogue text by IDS_ name, its fields filled: message("IDS_DONE", 3)
PLAIN = sources.plain_texts()      # the plain texts: "Caption", "HeaderCorruptText", ...
CAPTION = PLAIN["Caption"]
HEADER_CORRUPT = PLAIN["HeaderCorruptText"]


def winpath(path):
    """The Windows form of a host path (drive Z: is the host's root)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# ---- the session ----------------------------------------------------------

def wine_env(display, extra=None):
    env = dict(os.environ)
    for k in [k for k in env if k.startswith("LC_")]:
        del env[k]
    env.update(WINEPREFIX=str(PREFIX), WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display, LANG="C.UTF-8")
    env.update(extra or {})
    return env


def run_to_end(argv, env, timeout, cwd=None):
    """Runs a program to its end; returns (exit code, stdout, stderr).

    The output goes through files, not pipes: the wine server's helper
    processes, started by whichever program comes first, inherit the output
    handles and would keep a pipe open long after the program has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            rc = proc.wait(timeout=bound(timeout))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise E2EFailure(f"{argv} did not end within {bound(timeout)} s")
        out.seek(0)
        err.seek(0)
        return rc, out.read(), err.read()


def _alive(pid, name):
    try:
        return name in Path(f"/proc/{pid}/cmdline").read_bytes().decode(errors="replace")
    except OSError:
        return False


def _start_xvfb():
    """Starts Xvfb on a display it chooses itself; returns (display, pid)."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)   # Xvfb writes the number once it is ready; EOF if it died
            if not chunk:
                raise E2EFailure("Xvfb did not start")
            number += chunk
    return ":" + number.decode().strip(), proc.pid


# What the prefix holds beyond a fresh wineboot; a prefix with an older stamp
# gets the settings again.
PREFIX_VERSION = "ready 4"

# Wine's own TrueType fonts (Tahoma for message boxes, Marlett for the
# caption buttons, ...), which a Windows system keeps in its Fonts folder.
# Wine loads them from its data folder, which it does not find when it runs
# under the emulated 32-bit loader; a copy in the prefix's Fonts folder is
# found either way.
WINE_FONTS = Path("/usr/share/wine/fonts")
# Japanese glyphs behind the interface fonts, as a Japanese Windows links
# MS UI Gothic behind them: here the IPA Gothic of the prefix's host
# (fonts-ipafont-gothic), so that a message box shows Japanese text in any
# locale rather than empty boxes.
LINKED_FONTS = ("Tahoma", "Tahoma Bold", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif", "Segoe UI")
LINK = "ipag.ttf,IPAGothic"
# The Japanese interface fonts themselves (Wine takes MS UI Gothic for the
# dialog and caption fonts under code page 932), standing for the IPA fonts.
JAPANESE_FACES = {"MS UI Gothic": "IPAPGothic", "MS PGothic": "IPAPGothic", "MS Gothic": "IPAGothic",
                  "MS Mincho": "IPAMincho", "MS PMincho": "IPAPMincho"}
# Windows links MS UI Gothic behind Tahoma, the message boxes' font, for
# Japanese text, and so does Wine, which rewrites that link at every start
# ("MSGOTHIC.TTC,MS UI Gothic"): IPA P Gothic stands for it under that file
# and family name (font_alias.py), so that a box shows Japanese text rather
# than empty boxes.
LINKED_JAPANESE = (Path("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"), "msgothic.ttc", "MS UI Gothic")
# The shell's dialog font, as Windows 2000 and later map it: to Microsoft
# Sans Serif, the TrueType face with MS Sans Serif's metrics, which Wine's
# own TrueType MS Sans Serif stands for (Wine maps it to Tahoma, whose
# letters are wider).
SHELL_FACES = {"MS Shell Dlg": "MS Sans Serif"}


def _prepare_prefix(display):
    """Makes the prefix once, and brings its settings up to date."""
    E2E_DIR.mkdir(parents=True, exist_ok=True)
    stamp = PREFIX / ".korvel-ready"
    with open(E2E_DIR / "prefix.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        have = stamp.read_text().strip() if stamp.exists() else None
        if have == PREFIX_VERSION:
            return
        env = wine_env(display)
        if have is None:
            if PREFIX.exists():
                _stop_server(env)
            shutil.rmtree(PREFIX, ignore_errors=True)
            subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=bound(240),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Without a window manager, Wine's own window management makes every
        # window close wait about two seconds for an answer that never comes.
        run_to_end(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                    "/t", "REG_SZ", "/d", "N", "/f"], env, timeout=120)
        fonts = PREFIX / "drive_c" / "windows" / "Fonts"
        fonts.mkdir(parents=True, exist_ok=True)
        for font in WINE_FONTS.glob("*.ttf"):
            shutil.copyfile(font, fonts / font.name)
        source, file_name, family = LINKED_JAPANESE
        subprocess.run(["/usr/bin/python3", str(Path(__file__).with_name("font_alias.py")), str(source),
                        str(fonts / file_name), family], check=True, timeout=bound(300))
        for face in LINKED_FONTS:
            run_to_end(["wine", "reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink",
                        "/v", face, "/t", "REG_MULTI_SZ", "/d", LINK, "/f"], env, timeout=120)
        for face, stand_in in (JAPANESE_FACES | SHELL_FACES).items():
            run_to_end(["wine", "reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes",
                        "/v", face, "/t", "REG_SZ", "/d", stand_in, "/f"], env, timeout=120)
        _stop_server(env)
        stamp.write_text(PREFIX_VERSION + "\n")


def _stop_server(env):
    """Ends the prefix's wine server and every program under it, and waits for that."""
    subprocess.run(["wineserver", "-k"], env=env, timeout=bound(60),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, timeout=bound(60),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _start_holder(display):
    log = E2E_DIR / "hold.log"
    with open(log, "wb") as out:
        subprocess.Popen(["wine", str(DRIVER), "hold"], env=wine_env(display), stdin=subprocess.DEVNULL,
                         stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    wait_until(lambda: b"holding" in log.read_bytes(), "the desktop holder", timeout=60)


def wine_starts():
    """None when the 32-bit Wine loader runs here, else why it does not (one line)."""
    try:
        r = subprocess.run(["wine", "--version"], capture_output=True, timeout=bound(60))
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    if r.returncode == 0:
        return None
    lines = (r.stderr or r.stdout).decode(errors="replace").strip().splitlines()
    return f"exit {r.returncode}: {lines[-1] if lines else 'no message'}"


class Session:
    def __init__(self, display, xvfb_pid, owned):
        self.display, self.xvfb_pid, self.owned = display, xvfb_pid, owned

    @staticmethod
    def start():
        display, pid = _start_xvfb()
        try:
            _prepare_prefix(display)
            # A server left over from a run that crashed still serves a display
            # that is gone; end it before starting this run's.
            _stop_server(wine_env(display))
            subprocess.run(["wineserver", "-p"], env=wine_env(display), check=True, timeout=bound(60),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # The first program brings up the server's helpers and the desktop;
            # a hidden window held for the whole session keeps the desktop up
            # between programs (ended with the server at the session's end).
            run_to_end(["wine", str(DRIVER), "version"], wine_env(display), timeout=120)
            _start_holder(display)
        except BaseException:
            os.kill(pid, signal.SIGTERM)
            raise
        return Session(display, pid, owned=True)

    @staticmethod
    def attach():
        """The run's session if one is up, else a session of this process's own."""
        try:
            data = json.loads(SESSION_FILE.read_text())
            if _alive(data["xvfb_pid"], "Xvfb"):
                return Session(data["display"], data["xvfb_pid"], owned=False)
        except (OSError, ValueError, KeyError):
            pass
        return Session.start()

    def save(self):
        SESSION_FILE.write_text(json.dumps({"display": self.display, "xvfb_pid": self.xvfb_pid}))

    def stop(self):
        _stop_server(wine_env(self.display))
        if _alive(self.xvfb_pid, "Xvfb"):
            os.kill(self.xvfb_pid, signal.SIGTERM)

    def env(self, extra=None):
        return wine_env(self.display, extra)


# ---- one case ---------------------------------------------------------------

class Proc:
    """A program started under Wine in the background."""

    def __init__(self, case, exe, popen, log):
        self.case, self.exe, self.popen, self.log = case, exe, popen, log

    @property
    def name(self):
        return Path(self.exe).name

    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout=20):
        """Its exit code, once it has ended by itself within the timeout."""
        timeout = bound(timeout)
        deadline = time.monotonic() + timeout
        while self.running():
            if time.monotonic() > deadline:
                windows = self.case.windows(self)
                raise E2EFailure(f"{self.name} still running after {timeout} s; its windows: "
                                 + json.dumps(windows, indent=1))
            time.sleep(POLL)
        return self.popen.returncode

    def kill(self):
        if self.running():
            self.popen.kill()
            self.popen.wait(timeout=30)


class Throttle:
    """Slows a program down the same way on every host: it runs `run` seconds
    of every `period`, stopped (SIGSTOP) the rest of the time. A long run
    stays long enough to be interrupted however fast the extractor and the
    host are; the program still answers its windows, a little later."""

    def __init__(self, pid, run=0.01, period=0.2):
        self.pid, self.run, self.period = pid, run, period
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._cycle, daemon=True)
        self.thread.start()

    def _signal(self, sig):
        try:
            os.kill(self.pid, sig)
        except ProcessLookupError:
            self.done.set()

    def _cycle(self):
        while not self.done.is_set():
            self._signal(signal.SIGCONT)
            if self.done.wait(self.run):
                break
            self._signal(signal.SIGSTOP)
            self.done.wait(self.period - self.run)
        self._signal(signal.SIGCONT)

    def stop(self):
        self.done.set()
        self.thread.join()
        self._signal(signal.SIGCONT)


class TextWatch:
    """A driver watching a control's text in the background (Case.watch_text)."""

    def __init__(self, popen, out, err, timeout):
        self.popen, self.out, self.err, self.timeout = popen, out, err, timeout
        self.log = out          # closed by Case.finish

    def lines(self):
        self.out.seek(0)
        data = self.out.read().decode()
        # Only whole lines: the driver may be writing the next one.
        return [json.loads(l) for l in data[:data.rfind("\n") + 1].splitlines() if l.strip()]

    def error(self):
        self.err.seek(0)
        return self.err.read().decode(errors="replace").strip()

    def texts(self):
        """The texts the control took, in order, once the program has ended."""
        try:
            rc = self.popen.wait(timeout=bound(self.timeout))
        except subprocess.TimeoutExpired:
            raise E2EFailure(f"watch-text did not end within {self.timeout} s")
        lines = self.lines()
        if rc != 0 or "exit" not in lines[-1]:
            raise E2EFailure(f"watch-text: exit {rc}: {self.error()} {lines}")
        return [l["text"] for l in lines if "text" in l]

    def kill(self):
        if self.popen.poll() is None:
            self.popen.kill()
            self.popen.wait(timeout=30)
        self.err.close()


class Case:
    def __init__(self, session, name):
        self.session = session
        self.name = name
        self.work = WORK_DIR / name
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.procs = []
        self.undo = []          # callables that restore what the case changed
        self.extra_env = {}
        self.mounted = set()

    # -- programs --------------------------------------------------------

    def wine(self, *args, timeout=60, check=True):
        """Runs a Wine command to its end (reg, cmd ...)."""
        rc, out, err = run_to_end(["wine", *map(str, args)], self.session.env(self.extra_env), timeout)
        if check and rc != 0:
            raise E2EFailure(f"wine {args} failed ({rc}): {err.decode(errors='replace')}")
        return rc, out

    def start(self, exe, *args, cwd=None):
        """Starts a Windows program in the background: wine EXE ARGS."""
        log = open(self.work / f"{Path(exe).name}.log", "ab")
        popen = subprocess.Popen(["wine", str(exe), *map(str, args)], cwd=cwd or self.work,
                                 env=self.session.env(self.extra_env), stdin=subprocess.DEVNULL,
                                 stdout=log, stderr=subprocess.STDOUT)
        proc = Proc(self, exe, popen, log)
        self.procs.append(proc)
        return proc

    def throttle(self, proc):
        """Slows the program down (Throttle) until stop() or the case's end."""
        t = Throttle(proc.popen.pid)
        self.undo.append(t.stop)
        return t

    def driver(self, *args, timeout=10, check=True):
        """Runs the driver; returns (exit code, the JSON lines it printed)."""
        rc, out, err = run_to_end(["wine", str(DRIVER), *map(str, args), "--timeout", str(bound(timeout))],
                                  self.session.env(self.extra_env), timeout + 30)
        lines = [json.loads(l) for l in out.decode().splitlines() if l.strip()]
        if check and rc != 0:
            raise E2EFailure(f"driver {' '.join(map(str, args))}: exit {rc}: "
                             f"{err.decode(errors='replace').strip()} {lines}")
        return rc, lines

    def windows(self, proc):
        """Every visible dialog and message box of the program, topmost first."""
        return self.driver("list", "--exe", proc.name, timeout=0, check=False)[1]

    def wait_window(self, proc, kind="box", timeout=15, **filters):
        """The first dialog or message box of the program, once it is up.

        Fails at once when the program ends without showing one."""
        args = ["wait-box" if kind == "box" else "wait-dialog" if kind == "dialog" else "wait",
                "--exe", proc.name]
        for key, value in filters.items():
            args += ["--" + key.replace("_", "-"), value]
        timeout = bound(timeout)
        deadline = time.monotonic() + timeout
        while True:
            rc, lines = self.driver(*args, timeout=1, check=False)
            if rc == 0:
                return self.settled(proc, lines[0]) if kind == "box" else lines[0]
            if kind == "dialog":
                # A box without a dialog behind it is modal: no dialog will come.
                boxes = [w for w in self.windows(proc) if w["kind"] == "box"]
                if boxes:
                    raise E2EFailure(f"{proc.name} shows a box instead of its dialog: "
                                     f"{boxes[0]['title']!r}: {boxes[0]['text']!r}")
            if not proc.running():
                raise E2EFailure(f"{proc.name} ended with exit code {proc.popen.returncode} "
                                 f"without showing a {kind}")
            if time.monotonic() > deadline:
                raise E2EFailure(f"no {kind} of {proc.name} within {timeout} s")

    def settled(self, proc, box, wait=1.5):
        """A box read again until it shows its icon, for up to `wait` seconds:
        on a loaded machine the box can be read while it is still being set
        up, its text in place and its icon not yet. A box without an icon is
        returned as it was read last."""
        deadline = time.monotonic() + wait
        while not box["icon"] and time.monotonic() < deadline:
            time.sleep(POLL)
            again = [w for w in self.windows(proc) if w["hwnd"] == box["hwnd"]]
            if not again:
                break
            box = again[0]
        return box

    def wait_box(self, proc, timeout=15, **filters):
        return self.wait_window(proc, "box", timeout, **filters)

    def press(self, proc, id=None, button=None, kind="box", gone=True, timeout=10):
        """Presses a button of the program's topmost box (or dialog) by id or caption."""
        args = ["press", "--exe", proc.name, "--" + kind]
        args += ["--id", id] if id is not None else ["--button", button]
        if gone:
            args.append("--gone")
        return self.driver(*args, timeout=timeout)[1][0]

    def control(self, proc, id, kind="dialog"):
        """A control of the program's topmost dialog: id, class, text, enabled, visible, checked."""
        return self.driver("get-state", "--exe", proc.name, "--" + kind, "--id", id)[1][0]

    def set_text(self, proc, id, text, kind="dialog"):
        self.driver("set-text", "--exe", proc.name, "--" + kind, "--id", id, "--text", text)

    def wait_text(self, proc, id, equals=None, contains=None, kind="dialog", timeout=15):
        """Waits until a control's text equals (or contains) the text; returns the text."""
        args = ["wait-text", "--exe", proc.name, "--" + kind, "--id", id]
        args += ["--equals", equals] if equals is not None else ["--contains", contains]
        rc, lines = self.driver(*args, timeout=timeout, check=False)
        if rc != 0:
            raise E2EFailure(f"control {id} of {proc.name} reads {lines[-1] if lines else None!r}, "
                             f"expected {'=' if equals is not None else '~'} {equals or contains!r}")
        return lines[-1]

    def watch_text(self, proc, id, kind="dialog", timeout=30, caption=None):
        """Starts watching a control of the program's topmost dialog (or of its
        dialog with this caption): every text it takes from now on, until the
        program ends. Returns once the watch is in place; its texts() come
        after the program has ended."""
        out = open(self.work / f"watch-{id}.out", "w+b")
        err = open(self.work / f"watch-{id}.err", "w+b")
        window = ["--caption", caption] if caption is not None else []
        popen = subprocess.Popen(["wine", str(DRIVER), "watch-text", "--exe", proc.name, "--" + kind, *window,
                                  "--id", str(id), "--timeout", str(bound(timeout))],
                                 env=self.session.env(self.extra_env), stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=err)
        watcher = TextWatch(popen, out, err, timeout + 30)
        self.procs.append(watcher)
        wait_until(lambda: watcher.lines() or watcher.popen.poll() is not None,
                   f"the watch on control {id} of {proc.name}", timeout=30)
        if not watcher.lines():
            raise E2EFailure(f"watch-text ended at once ({watcher.popen.returncode}): {watcher.error()}")
        return watcher

    def click(self, proc, id=None, kind="dialog"):
        """A left click on a control (or the window itself), as the mouse sends it."""
        self.driver("click", "--exe", proc.name, "--" + kind, *(["--id", id] if id is not None else []))

    def key(self, proc, vk, id=None, kind="dialog"):
        """A key press (virtual-key code) aimed at a control or the window."""
        self.driver("key", "--exe", proc.name, "--" + kind, "--vk", vk,
                    *(["--id", id] if id is not None else []))

    def xdotool(self, *args):
        """Input through the X server's test extension: to Wine it comes from
        the mouse and the keyboard, exactly as a user's would."""
        env = dict(os.environ, DISPLAY=self.session.display)
        r = subprocess.run(["xdotool", *map(str, args)], env=env, timeout=30, capture_output=True)
        if r.returncode != 0:
            raise E2EFailure(f"xdotool {args} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")

    def mouse_click(self, proc, id, kind="dialog"):
        """A real left click in the middle of a control: the pointer moves there
        and the button goes down and up."""
        left, top, right, bottom = self.control(proc, id, kind)["rect"]
        self.xdotool("mousemove", "--sync", (left + right) // 2, (top + bottom) // 2, "click", "1")

    def key_press(self, key):
        """A real key press and release (an X key name: "x", "Return", "alt+F4")
        to whichever window has the keyboard focus."""
        self.xdotool("key", key)

    def screenshot(self, label="screen", file=None):
        """The whole display as a PNG under the screenshot folder: CASE.LABEL.png,
        or the given file name (kept as an artefact of the run)."""
        SHOT_DIR.mkdir(parents=True, exist_ok=True)
        path = SHOT_DIR / (file or f"{self.name}.{label}.png")
        subprocess.run(["import", "-display", self.session.display, "-window", "root", str(path)],
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    # -- finished files ----------------------------------------------------

    def sfxmake(self, *args, check=True):
        r = subprocess.run([str(SFXMAKE), *map(str, args)], capture_output=True, timeout=120)
        if check and r.returncode != 0:
            raise E2EFailure(f"sfxmake {args} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        return r

    def build(self, name="sfx.exe", options=(), files=None):
        """A finished self-extractor made by sfxmake from a small folder."""
        src = self.work / (Path(name).stem + ".in")
        src.mkdir(exist_ok=True)
        for rel, data in (files or {"readme.txt": b"hello from korvel\r\n"}).items():
            p = src / rel
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_bytes(data if isinstance(data, bytes) else data.encode())
        out = self.work / name
        self.sfxmake("build", "-o", out, *options, src)
        return out

    def info(self, path):
        """The fields sfxmake info prints ("name: value"), values as text."""
        out = self.sfxmake("info", path).stdout.decode(errors="replace")
        return {k.strip(): v.strip() for k, _, v in
                (line.partition(":") for line in out.splitlines()) if _}

    # -- host settings, each undone when the case ends -----------------------

    def reg_add(self, key, value, data, kind="REG_SZ"):
        args = ["reg", "add", key] + (["/ve"] if value is None else ["/v", value]) + \
               ["/t", kind, "/d", data, "/f"]
        self.wine(*args)

    def reg_delete_key_later(self, key):
        self.undo.append(lambda: self.wine("reg", "delete", key, "/f", check=False))

    def windows_version(self, exe_name, version):
        """The Windows version Wine reports to one program: win31, win95, nt351, winxp, win10..."""
        key = rf"HKCU\Software\Wine\AppDefaults\{exe_name}"
        self.reg_add(key, "Version", version)
        self.reg_delete_key_later(key)

    def archiver_command(self, command):
        """Registers the companion archiver's open command."""
        self.reg_add(r"HKCR\korvel\shell\open\command", None, command)
        self.reg_delete_key_later(r"HKCR\korvel")

    def disk(self, label, files=None):
        """A host folder standing for a diskette with this volume label (text
        or None for no label), holding these files; see insert()."""
        disk = self.work / f"disk-{re.sub(r'[^A-Za-z0-9]+', '_', label or 'nolabel')}"
        disk.mkdir(exist_ok=True)
        if label is not None:
            (disk / ".windows-label").write_text(label)
        for rel, data in (files or {}).items():
            (disk / rel).write_bytes(data)
        return disk

    def insert(self, disk, drive="A:"):
        """Puts a disk into a removable drive (also while a program runs: Wine's
        mount manager reads the label afresh); the drive goes when the case ends."""
        self.driver("mount", "--drive", drive, "--unix", Path(disk).resolve())
        if drive not in self.mounted:
            self.mounted.add(drive)
            self.undo.append(lambda: self.driver("unmount", "--drive", drive, check=False))

    def code_page(self, locale):
        """Runs the programs this case starts under a host locale (ja_JP.UTF-8: code page 932)."""
        have = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
        if locale.lower().replace("utf-8", "utf8") not in have:
            raise E2EFailure(f"locale {locale} is not installed (./run setup generates it)")
        self.extra_env["LC_ALL"] = locale

    def finish(self):
        for proc in self.procs:
            proc.kill()
            proc.log.close()
        for step in reversed(self.undo):
            step()


# ---- assertions ---------------------------------------------------------

def expect_equal(actual, expected, what):
    if actual != expected:
        raise E2EFailure(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def expect_box(box, text, buttons, icon, caption=CAPTION):
    """A message box as the user sees it: caption, text, buttons, icon or none."""
    expect_equal(box["title"], caption, "box caption")
    expect_equal(box["text"], text, "box text")
    expect_equal(box["buttons"], buttons, "box buttons")
    expect_equal(box["icon"], icon, "box icon")


def wait_until(condition, what, timeout=10):
    """Polls a condition until it holds; fails after the timeout."""
    timeout = bound(timeout)
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise E2EFailure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(POLL)


def table(*rows):
    """Runs a case once per row: table(("name", {kwargs}), ...); each row is a case of its own."""
    def mark(fn):
        fn.rows = rows
        return fn
    return mark
