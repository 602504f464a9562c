#!/usr/bin/env python3
"""Writes the Debian package of sfxmake.

  make_deb.py SFXMAKE OUT_DIR      writes OUT_DIR/sfxmake_VERSION_ARCH.deb

The package holds what a user of a Debian system expects of a command:
  /usr/bin/sfxmake                               the program, stripped
  /usr/share/man/man1/sfxmake.1.gz               written from its --help texts
  /usr/share/bash-completion/completions/sfxmake the commands and their options
  /usr/share/doc/sfxmake/copyright               and changelog.gz
Its dependencies are the libraries the program links, as dpkg-shlibdeps
finds them on the system it was built on. The version is the one the
program names (`sfxmake --version`).
"""
import datetime
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import help_pages  # noqa: E402

MAINTAINER = "Korvel developers <korvel@example.org>"
SUMMARY = "make and check self-extracting ZIP files for Windows"
DESCRIPTION = """\
 sfxmake makes self-extracting ZIP files: Windows programs that unpack the
 archive they carry into a folder the user chooses, check every file's
 CRC-32, ask before overwriting, and may start a setup program afterwards.
 It packs a folder or converts an existing .zip, and verifies, inspects and
 unpacks finished files on the machine that made them.
 .
 The extractor built into the program runs on every 32-bit and 64-bit
 Windows from Windows 95 on."""


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def version_of(sfxmake):
    line = run([sfxmake, "--version"]).split("\n")[0]
    m = re.match(r"sfxmake (\S+)", line)
    if not m:
        raise SystemExit(f"make_deb: cannot read the version from {line!r}")
    return m.group(1)


def architecture():
    return run(["dpkg", "--print-architecture"]).strip()


def depends(binary):
    """The Depends line dpkg-shlibdeps computes for the program's libraries."""
    with tempfile.TemporaryDirectory() as tmp:
        (Path(tmp) / "debian").mkdir()
        (Path(tmp) / "debian" / "control").write_text(
            "Source: sfxmake\n\nPackage: sfxmake\nArchitecture: any\n")
        out = run(["dpkg-shlibdeps", "-O", str(binary)], cwd=tmp)
    m = re.search(r"shlibs:Depends=(.*)", out)
    return m.group(1).strip() if m else ""


def write_gz(path, text):
    # A fixed time in the gzip header, so that the same input gives the
    # same package.
    with open(path, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", compresslevel=9, mtime=0,
                                                  filename="") as f:
        f.write(text.encode())


COPYRIGHT = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sfxmake
Comment: sfxmake is the builder of the Korvel Self-Extractor. The extractor
 it builds into finished files is part of the same work.

Files: *
Copyright: 2026 the Korvel developers
License: permissive
 Permission is granted to use, copy, modify and distribute this software,
 with or without changes, for any purpose, provided this notice is kept.
 The software is provided "as is", without warranty of any kind.
"""


def release_time():
    """SOURCE_DATE_EPOCH when set, else the time of the source's last commit,
    else now: the date the manual page and the changelog name."""
    stamp = os.environ.get("SOURCE_DATE_EPOCH")
    if not stamp:
        git = subprocess.run(["git", "-C", str(Path(__file__).resolve().parent), "log", "-1", "--format=%ct"],
                             capture_output=True, text=True)
        stamp = git.stdout.strip() if git.returncode == 0 else ""
    seconds = int(stamp) if stamp.isdigit() else int(datetime.datetime.now().timestamp())
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)


def changelog(version, date):
    return (f"sfxmake ({version}) unstable; urgency=medium\n\n"
            f"  * Release {version}.\n\n"
            f" -- {MAINTAINER}  {date}\n")


def build_tree(root, sfxmake, version, arch):
    usr = root / "usr"
    (usr / "bin").mkdir(parents=True)
    binary = usr / "bin" / "sfxmake"
    shutil.copyfile(sfxmake, binary)
    subprocess.run(["strip", "--strip-unneeded", "--remove-section=.comment", "--remove-section=.note",
                    str(binary)], check=True)
    binary.chmod(0o755)

    pages = help_pages.read(sfxmake)
    man = usr / "share" / "man" / "man1"
    man.mkdir(parents=True)
    when = release_time()
    write_gz(man / "sfxmake.1.gz", help_pages.man_page(pages, version, when.strftime("%Y-%m-%d")))

    completions = usr / "share" / "bash-completion" / "completions"
    completions.mkdir(parents=True)
    (completions / "sfxmake").write_text(help_pages.bash_completion(pages))

    doc = usr / "share" / "doc" / "sfxmake"
    doc.mkdir(parents=True)
    (doc / "copyright").write_text(COPYRIGHT)
    write_gz(doc / "changelog.gz", changelog(version, when.strftime("%a, %d %b %Y %H:%M:%S +0000")))

    size_kib = sum(p.stat().st_size for p in root.rglob("*") if p.is_file()) // 1024 + 1
    control = root / "DEBIAN"
    control.mkdir()
    (control / "control").write_text(
        f"Package: sfxmake\nVersion: {version}\nArchitecture: {arch}\nMaintainer: {MAINTAINER}\n"
        f"Installed-Size: {size_kib}\nDepends: {depends(binary)}\nSection: utils\nPriority: optional\n"
        f"Homepage: https://korvel.invalid/\nDescription: {SUMMARY}\n{DESCRIPTION}\n")
    sums = []
    for p in sorted(root.rglob("*")):
        if p.is_file() and "DEBIAN" not in p.parts:
            digest = run(["md5sum", str(p)]).split()[0]
            sums.append(f"{digest}  {p.relative_to(root)}\n")
    (control / "md5sums").write_text("".join(sums))
    for p in root.rglob("*"):
        if p.is_dir():
            p.chmod(0o755)
        elif p != binary:
            p.chmod(0o644)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    sfxmake, out = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    version, arch = version_of(sfxmake), architecture()
    out.mkdir(parents=True, exist_ok=True)
    deb = out / f"sfxmake_{version}_{arch}.deb"
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp) / "pkg"
        root.mkdir()
        build_tree(root, sfxmake, version, arch)
        # dpkg-deb clamps the files' times to SOURCE_DATE_EPOCH.
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(int(release_time().timestamp())))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root), str(deb)],
                       check=True, capture_output=True, env=env)
    print(deb)


if __name__ == "__main__":
    main()
