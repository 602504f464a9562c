"""What the sfxmake test suites share: the programs under test (from the
environment CTest sets: SFXMAKE, the tool; STUB, korvelsfx.exe; WORKDIR,
scratch), running them, and the extractor's facts they check finished files
against, read from its sources by tools/korvel_sources.py: the configuration
block's signature and flag bits, and the texts the extractor reports."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
import korvel_sources as sources  # noqa: E402

SFXMAKE = os.path.abspath(os.environ["SFXMAKE"])
STUB = os.path.abspath(os.environ["STUB"])
WORKDIR = os.environ.get("WORKDIR") or tempfile.gettempdir()

# sfxmake reads unflagged names of DOS and Windows makers in the OEM code
# page of the locale's language: the suites run in the C locale (437), as
# the reference tools are run too, whatever the machine's own.
for _variable in ("LC_ALL", "LC_CTYPE"):
    os.environ.pop(_variable, None)
os.environ["LANG"] = "C.UTF-8"

SIG = sources.sfx_signature()
FLAGS = sources.sfx_flags()       # {"SFX_ASK_PASSWORD": 0x100, ...}
message = sources.message        # a catalogue text by IDS_ name, its fields filled: message("IDS_DONE", 3)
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


class ScratchCase(unittest.TestCase):
    """Cases that share one scratch folder below WORKDIR, made once for the
    class (its name starts with `prefix`) and removed after it, for what they
    all read: with `make_tree` (a function that writes files into a folder
    and returns them by name), the tree it writes there (cls.tree, its files
    cls.files). Each case works in a folder of its own below it, whose paths
    self.p() gives."""
    prefix = "sfxmake-"
    make_tree = None
    shared = tree = files = None

    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.mkdtemp(prefix=cls.prefix, dir=WORKDIR)
        if cls.make_tree:
            cls.tree = os.path.join(cls.shared, "tree")
            cls.files = cls.make_tree(cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="case-", dir=self.shared)

    def p(self, *parts):
        return os.path.join(self.dir, *parts)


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
