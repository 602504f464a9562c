"""What the sfxmake test suites share: the programs under test (from the
environment CTest sets: SFXMAKE, the tool; STUB, korvelsfx.exe; WORKDIR,
scratch), running them, and the extractor's facts they check finished files
against, read from its sources by tools/korvel_sources.py: the configuration
block's signature and flag bits, and the texts the extractor reports."""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
import korvel_sources as sources  # noqa: E402

SFXMAKE = os.path.abspath(os.environ["SFXMAKE"])
STUB = os.path.abspath(os.environ["STUB"])
WORKDIR = os.environ.get("WORKDIR") or tempfile.gettempdir()

SIG = sources.sfx_signature()
FLAGS = sources.sfx_flags()       # {"SFX_ASK_PASSWORD": 0x100, ...}
MSG = sources.catalogue()         # the catalogue texts by IDS_ name
PLAIN = sources.plain_texts()     # the plain texts: "Caption", "HeaderCorruptText", ...


def run(cmd, cwd=None, check=True, **kw):
    """Runs a program to its end, its output captured; fails the test on a
    non-zero exit code unless check is off."""
    # Numbers and paths as text; bytes stay bytes (arguments no text can spell).
    r = subprocess.run([c if isinstance(c, (str, bytes)) else str(c) for c in cmd], cwd=cwd,
                       capture_output=True, **kw)
    if check and r.returncode != 0:
        raise AssertionError(f"{cmd} failed ({r.returncode}):\n{r.stdout.decode(errors='replace')}"
                             f"\n{r.stderr.decode(errors='replace')}")
    return r


def sfxmake(*args, check=True, cwd=None):
    return run([SFXMAKE, *args], cwd=cwd, check=check)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def tree_of(root):
    """Every file (with its bytes) and folder (name ending in "/") below root."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            found[os.path.normpath(os.path.join(rel, d)) + "/"] = None
        for f in filenames:
            found[os.path.normpath(os.path.join(rel, f))] = read(os.path.join(dirpath, f))
    return found
