"""A file with the publisher's icon and version (sfxmake build --icon,
--version-info): sfxmake verifies it, and under Wine it passes its self
check, which covers the rewritten resources and the moved relocations,
shows its dialog and unzips exactly the files it holds."""
import sys

from harness import SOURCE_DIR, expect_box, expect_equal, winpath
from ui_common import IDC_UNZIP, IDOK, close_and_exit, done_text, start_dialog, tree

sys.path.insert(0, str(SOURCE_DIR / "tools" / "sfxmake" / "tests"))
from icons import ico, sample_icon  # noqa: E402

FILES = {"readme.txt": b"branded\r\n", "docs/notes.txt": b"a note\r\n" * 500}


def test_branded_file_verifies_and_unzips(h):
    icon = h.work / "brand.ico"
    icon.write_bytes(ico(sample_icon()))
    out = h.work / "out"
    exe = h.build(options=["--folder", winpath(out), "--icon", icon,
                           "--version-info", "CompanyName=Acme Tools", "--version-info", "FileVersion=1.2.3.4",
                           "--version-info", "ProductVersion=1.2"], files=FILES)
    h.sfxmake("verify", exe)
    expect_equal(h.info(exe)["fixedFileVersion"], "1.2.3.4", "sfxmake info")
    proc, dialog = start_dialog(h, exe)
    h.press(proc, id=IDC_UNZIP, kind="dialog", gone=False)
    expect_box(h.wait_box(proc), done_text(len(FILES)), ["OK"], False)
    h.press(proc, id=IDOK)
    expect_equal(tree(out), {"docs": None, "docs/notes.txt": FILES["docs/notes.txt"],
                             "readme.txt": FILES["readme.txt"]}, "unzipped tree")
    close_and_exit(h, proc)
