"""What the cases that drive the extractor's windows share: the control ids
(read from src/ui/dialog_ids.h), the password dialog's caption and prompt
(read from its template in src/resources/dialogs.rc), the Windows constants
the driver sends, and the steps most cases take (start the program and wait
for its dialog, close it, compare unzipped files)."""
from harness import E2EFailure, expect_equal, message, sources

# Windows' own numbers: the buttons of message boxes and of the password
# dialog, a key, a button style and the messages that close a window.
IDOK, IDCANCEL = 1, 2
VK_RETURN = 13
BS_DEFPUSHBUTTON = 1
WM_CLOSE, WM_SYSCOMMAND, SC_CLOSE = 0x10, 0x112, 0xF060

_IDS = sources.control_ids()
IDC_UNZIP, IDC_CLOSE = _IDS["IDC_UNZIP"], _IDS["IDC_CLOSE"]
IDC_INTRO, IDC_FOLDER_LABEL, IDC_FOLDER = _IDS["IDC_INTRO"], _IDS["IDC_FOLDER_LABEL"], _IDS["IDC_FOLDER"]
IDC_OVERWRITE, IDC_STATUS, IDC_METER = _IDS["IDC_OVERWRITE"], _IDS["IDC_STATUS"], _IDS["IDC_METER"]
IDC_HELP_BUTTON, IDC_ABOUT = _IDS["IDC_HELP_BUTTON"], _IDS["IDC_ABOUT"]
IDC_RUN_ARCHIVER, IDC_BROWSE = _IDS["IDC_RUN_ARCHIVER"], _IDS["IDC_BROWSE"]
IDC_PASSWORD_TEXT, IDC_PASSWORD = _IDS["IDC_PASSWORD_TEXT"], _IDS["IDC_PASSWORD"]

_PASSWORD_DIALOG = sources.dialogs()["IDD_PASSWORD"]
PASSWORD_TITLE = _PASSWORD_DIALOG.caption
PASSWORD_PROMPT = _PASSWORD_DIALOG.controls[IDC_PASSWORD_TEXT][1]


def start_dialog(h, exe, *args, **wait):
    """Starts the program and waits for its main dialog: (proc, the dialog)."""
    proc = h.start(exe, *args)
    return proc, h.wait_window(proc, "dialog", **wait)


def controls(window):
    """The controls of a window as the driver lists it, by id."""
    return {c["id"]: c for c in window["controls"]}


def close_and_exit(h, proc):
    """Close in the main dialog ends the program with exit code 0."""
    h.press(proc, id=IDC_CLOSE, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")


def password_press(h, proc, id, gone=True):
    """Presses a button of the password dialog (IDOK, IDCANCEL)."""
    h.driver("press", "--exe", proc.name, "--caption", PASSWORD_TITLE, "--id", id, *(["--gone"] if gone else []))


def password_type(h, proc, text):
    """Types into the password dialog's box."""
    h.driver("set-text", "--exe", proc.name, "--caption", PASSWORD_TITLE, "--id", IDC_PASSWORD, "--text", text)


def done_text(count):
    """The box at the end of a successful run."""
    return message("IDS_DONE", count)


def tree(root):
    """Every file (its bytes) and folder (None) under root, by relative path."""
    return {str(p.relative_to(root)): (p.read_bytes() if p.is_file() else None)
            for p in sorted(root.rglob("*"))}


def expect_tree(root, files):
    """Each of the files ({relative path: text or bytes}) is under root with these bytes."""
    for rel, text in files.items():
        path = root / rel
        if not path.is_file():
            raise E2EFailure(f"{rel} was not unzipped into {root}")
        expect_equal(path.read_bytes(), text.encode() if isinstance(text, str) else text, f"bytes of {rel}")
