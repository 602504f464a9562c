#!/usr/bin/env python3
"""The Debian package as a user meets it.

  test_deb.py SFXMAKE

Makes the package from SFXMAKE, installs it with dpkg into a scratch root
(its own dpkg database; the libraries it depends on are the host's), and
checks what the user then has: the program, which builds and verifies a
self-extractor; the manual page, which man renders without a warning; the
completion, which completes commands, options and an option's values; and
lintian, which finds no error in the package.
"""
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


def run(args, **kw):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)


def check(ok, what, detail=""):
    if not ok:
        raise SystemExit(f"FAIL: {what}\n{detail}")
    print(f"ok: {what}")


def install(deb, root):
    """dpkg -i into a database of the scratch root's own."""
    admin = root / "var" / "lib" / "dpkg"
    for sub in ("info", "updates", "triggers"):
        (admin / sub).mkdir(parents=True, exist_ok=True)
    (admin / "status").touch()
    (admin / "available").touch()
    # The scratch root holds no libc: its dependencies are the host's.
    r = run(["dpkg", f"--root={root}", "--force-depends", "--force-not-root", "--force-script-chrootless",
             "--log=/dev/null", "-i", deb])
    check(r.returncode == 0, "dpkg installs the package", r.stdout + r.stderr)
    r = run(["dpkg", f"--root={root}", "-L", "sfxmake"])
    return set(r.stdout.split())


def complete(completion, *words):
    """What the completion offers for the command line `words` (the last one
    the word being typed)."""
    line = " ".join(f"'{w}'" for w in words)
    script = (f"source '{completion}'; COMP_WORDS=({line}); COMP_CWORD={len(words) - 1}; _sfxmake; "
              "printf '%s\\n' \"${COMPREPLY[@]}\"")
    r = run(["bash", "-c", script])
    return [w for w in r.stdout.split("\n") if w]


def main():
    sfxmake = Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        r = run([sys.executable, HERE / "make_deb.py", sfxmake, tmp / "dist"])
        check(r.returncode == 0, "make_deb.py writes the package", r.stdout + r.stderr)
        deb = Path(r.stdout.strip())
        check(deb.name.startswith("sfxmake_") and deb.name.endswith(".deb"), f"named {deb.name}")

        root = tmp / "root"
        files = install(deb, root)
        for want in ("/usr/bin/sfxmake", "/usr/share/man/man1/sfxmake.1.gz",
                     "/usr/share/bash-completion/completions/sfxmake", "/usr/share/doc/sfxmake/copyright"):
            check(want in files, f"the package installs {want}")

        # The installed program does the work: a folder built and verified.
        program = root / "usr" / "bin" / "sfxmake"
        folder = tmp / "payload"
        folder.mkdir()
        (folder / "readme.txt").write_bytes(b"hello from the package\r\n")
        r = run([program, "build", "-q", "-o", tmp / "out.exe", folder])
        check(r.returncode == 0, "the installed sfxmake builds a self-extractor", r.stderr)
        r = run([program, "verify", tmp / "out.exe"])
        check(r.returncode == 0, "and verifies it", r.stdout + r.stderr)
        r = run([program, "--version"])
        check(r.stdout.startswith("sfxmake ") and "extractor built in" in r.stdout, "--version names it", r.stdout)

        # The manual page: rendered without warnings, every command and an option in it.
        r = run(["man", "--warnings", "-l", root / "usr/share/man/man1/sfxmake.1.gz"],
                env={"MANWIDTH": "80", "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
        page = r.stdout
        check(r.returncode == 0 and not r.stderr.strip(), "man renders sfxmake(1) without warnings", r.stderr)
        for text in ("SFXMAKE BUILD", "SFXMAKE VERIFY", "--volume-size", "--password PW"):
            check(text in page, f"the manual page shows {text!r}")

        completion = root / "usr/share/bash-completion/completions/sfxmake"
        table = [
            (("sfxmake", "ve"), ["verify"]),
            (("sfxmake", "build", "--encr"), ["--encryption"]),
            (("sfxmake", "build", "--encryption", ""), ["aes", "zipcrypto"]),
            (("sfxmake", "verify", "--vol"), []),
        ]
        for words, want in table:
            got = complete(completion, *words)
            check(got == want, f"completing {' '.join(words)!r} offers {want}", f"got {got}")

        r = run(["lintian", "--fail-on", "error", deb])
        check(r.returncode == 0 and "\nE: " not in "\n" + r.stdout, "lintian finds no error", r.stdout + r.stderr)


if __name__ == "__main__":
    main()
