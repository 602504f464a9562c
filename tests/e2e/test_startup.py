"""Start-up of a finished self-extractor: its integrity checks, the host
version test, "-info", the completion marker and the start-up message.
Every case ends with the process's exit code: 0 when the dialog came up or
"-info" showed its box, 1 when the user said No or Cancel to the start-up
message, 2 after an error box (a refusal of the file or the host)."""
import re
import struct

from harness import CAPTION, HEADER_CORRUPT, WIN32_DIR, E2EFailure, expect_box, expect_equal, message, sources, table, winpath
from ui_common import IDC_BROWSE, IDC_CLOSE, IDC_INTRO, IDOK

import second_block

SIGNATURE = sources.sfx_signature()
ENTRY_POINT_FIELD = sources.config_fields()["kCfgEntryPoint"]   # offset inside the configuration block
PE_HEADERS = 248                # PE signature, file header and optional header


# ---- the file under test -------------------------------------------------

def e_lfanew(data):
    return struct.unpack_from("<I", data, 60)[0]


def sections(data):
    """(name, virtual size, raw offset, raw size) of each section."""
    pe = e_lfanew(data)
    count = struct.unpack_from("<H", data, pe + 6)[0]
    table_at = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    out = []
    for i in range(count):
        raw = data[table_at + 40 * i: table_at + 40 * (i + 1)]
        name = raw[:8].rstrip(b"\0").decode()
        vsize, _, raw_size, raw_ptr = struct.unpack_from("<IIII", raw, 8)
        out.append((name, vsize, raw_ptr, raw_size))
    return out


def writable_section(data):
    """The name of the section the loader maps writable: the program's
    variables (the configuration block among them) and its import tables."""
    pe = e_lfanew(data)
    count = struct.unpack_from("<H", data, pe + 6)[0]
    table_at = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    for i in range(count):
        if struct.unpack_from("<I", data, table_at + 40 * i + 36)[0] & 0x80000000:
            return data[table_at + 40 * i: table_at + 40 * i + 8].rstrip(b"\0").decode()
    raise E2EFailure("no writable section")


def slack_of(data, section):
    """A file offset inside a section's raw data that the loader maps but the
    program never uses (the alignment slack behind its contents), so the
    changed byte cannot upset the program before it checks itself."""
    for name, vsize, raw_ptr, raw_size in sections(data):
        if name == section and raw_size > vsize:
            return raw_ptr + vsize + (raw_size - vsize) // 2
    raise E2EFailure(f"section {section} has no slack to change")


def code_fill(data):
    """A file offset in the code section that the program never uses: the
    slack behind its contents, or, where the contents end on the file
    alignment, the padding the linker put between two of its pieces (its map
    names each such fill)."""
    try:
        return slack_of(data, ".text")
    except E2EFailure:
        pass
    pe = e_lfanew(data)
    image_base = struct.unpack_from("<I", data, pe + 24 + 28)[0]
    table_at = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    va, raw_ptr = struct.unpack_from("<I", data, table_at + 12)[0], struct.unpack_from("<I", data, table_at + 20)[0]
    vsize = sections(data)[0][1]
    start = image_base + va
    fills = re.findall(r"^ \*fill\*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", (WIN32_DIR / "korvelsfx.map").read_text(), re.M)
    for at, size in ((int(a, 16), int(n, 16)) for a, n in fills):
        if start <= at and at + size <= start + vsize and size >= 4:
            return raw_ptr + at - start + size // 2
    raise E2EFailure("the code section has neither slack nor a fill to change")


def flip(path, offset):
    data = bytearray(path.read_bytes())
    data[offset] ^= 0x5A
    path.write_bytes(bytes(data))


def where(data, place):
    """The offset of a named place in a finished file."""
    pe = e_lfanew(data)
    if place == "section_table":
        return pe + PE_HEADERS + 3           # a byte of the first section's name
    if place == "code":
        return code_fill(data)
    if place == "data":
        return slack_of(data, writable_section(data))
    if place == "dos_stub":
        return 0x2A                          # inside the MS-DOS program (0x20 to 0x3B)
    if place == "last_pe_header_byte":
        return pe + PE_HEADERS - 1           # the last, unused data directory
    raise ValueError(place)


# ---- what the user sees -------------------------------------------------

def expect_main_dialog_then_close(h, proc):
    """The checks passed: the main dialog is up, with no box beside it; Close ends the program."""
    dialog = h.wait_window(proc, "dialog")
    expect_equal([w["text"] for w in h.windows(proc) if w["kind"] == "box"], [],
                 "message boxes beside the main dialog")
    h.press(proc, id=IDC_CLOSE, kind="dialog")
    expect_equal(proc.wait_exit(), 0, "exit code")
    return dialog


def expect_box_then_exit(h, proc, text, exit_code, buttons=("OK",), icon=True, caption=CAPTION, press=IDOK):
    """One box, and after its button the program ends with exit_code without
    showing anything else."""
    expect_box(h.wait_box(proc), text, list(buttons), icon, caption)
    h.press(proc, id=press)
    expect_equal(proc.wait_exit(), exit_code, "exit code")


# ---- cases ----------------------------------------------------------------

@table(
    ("plain", dict(options=[])),
    ("pe_headers_skipped", dict(options=["--crc-skip-pe-headers"])),
    ("no_self_check", dict(options=["--no-self-check"])),
)
def test_good_file_passes_every_check(h, options):
    exe = h.build(options=options)
    dialog = expect_main_dialog_then_close(h, h.start(exe))
    intro = [c["text"] for c in dialog["controls"] if c["id"] == IDC_INTRO]
    expect_equal(intro, [message("IDS_INTRO", exe.name)], "intro text of the main dialog")


@table(
    ("section_table", dict(place="section_table")),
    ("code", dict(place="code")),
    ("data", dict(place="data")),
    ("dos_stub", dict(place="dos_stub")),
    ("last_pe_header_byte", dict(place="last_pe_header_byte")),
)
def test_changed_byte_is_header_corrupt(h, place):
    exe = h.build()
    flip(exe, where(exe.read_bytes(), place))
    expect_box_then_exit(h, h.start(exe), HEADER_CORRUPT, 2)


@table(
    ("in_front", dict(place="front")),
    ("behind", dict(place="behind")),
)
def test_second_block_in_padding_is_header_corrupt(h, place):
    """A second configuration block in the zero slack of a section, with
    four bytes beside it chosen so that a check taking the first copy's
    CRC field as zero still matches: the extractor finds the signature twice
    in the bytes it checks and refuses the file."""
    exe = h.build()
    data, _ = second_block.plant(exe.read_bytes(), place)
    exe.write_bytes(data)
    expect_box_then_exit(h, h.start(exe), HEADER_CORRUPT, 2)


@table(
    ("dos_stub", dict(place="dos_stub", passes=True)),
    ("last_pe_header_byte", dict(place="last_pe_header_byte", passes=True)),
    ("first_section_table_byte", dict(place="section_table", passes=False)),
    ("code", dict(place="code", passes=False)),
)
def test_check_without_pe_headers(h, place, passes):
    exe = h.build(options=["--crc-skip-pe-headers"])
    flip(exe, where(exe.read_bytes(), place))
    proc = h.start(exe)
    if passes:
        expect_main_dialog_then_close(h, proc)
    else:
        expect_box_then_exit(h, proc, HEADER_CORRUPT, 2)


def test_no_self_check_ignores_changed_bytes(h):
    exe = h.build(options=["--no-self-check"])
    expect_equal(h.info(exe)["stubCrc"], "0x00000000", "stubCrc")
    data = exe.read_bytes()
    for place in ("section_table", "code", "data"):
        flip(exe, where(data, place))
    expect_main_dialog_then_close(h, h.start(exe))


@table(
    ("inside_end_record", dict(keep=2)),
    ("before_end_record", dict(keep=-1)),
)
def test_file_cut_before_its_end_record_is_damaged(h, keep):
    exe = h.build()
    end = int(h.info(exe)["endRecordOffset"], 0)
    exe.write_bytes(exe.read_bytes()[:end + keep])
    expect_box_then_exit(h, h.start(exe), message("IDS_DAMAGED"), 2)


def test_changed_entry_point_is_damaged(h):
    exe = h.build(options=["--no-self-check"])
    data = bytearray(exe.read_bytes())
    at = data.index(SIGNATURE) + ENTRY_POINT_FIELD
    recorded = struct.unpack_from("<I", data, at)[0]
    expect_equal(recorded, int(h.info(exe)["entryPoint"], 0), "entryPoint where the block lies")
    struct.pack_into("<I", data, at, recorded + 0x10)
    exe.write_bytes(bytes(data))
    expect_box_then_exit(h, h.start(exe), message("IDS_DAMAGED"), 2)


def test_incomplete_file_refuses_to_run(h):
    exe = h.build(options=["--incomplete"])
    expect_box_then_exit(h, h.start(exe), message("IDS_INCOMPLETE"), 2)


@table(
    ("win31_refused", dict(version="win31", refused=True, browse=False)),
    ("nt351_runs_without_browse", dict(version="nt351", refused=False, browse=False)),
    ("win95_runs_with_browse", dict(version="win95", refused=False, browse=True)),
)
def test_host_version(h, version, refused, browse):
    exe = h.build()
    h.windows_version(exe.name, version)
    proc = h.start(exe)
    if refused:
        expect_box_then_exit(h, proc, message("IDS_NEEDS_WIN32"), 2, icon=False)
        return
    dialog = expect_main_dialog_then_close(h, proc)
    expect_equal(any(c["id"] == IDC_BROWSE for c in dialog["controls"]), browse, "Browse button present")


INFO = "Packed 1998-06-14 (c)"


@table(
    # "-info" comes after the self checks, before the host and completion tests.
    ("shown", dict(options=[], setup=None, text=INFO, icon=False, exit_code=0)),
    ("on_a_win32s_host", dict(options=[], setup="win31", text=INFO, icon=False, exit_code=0)),
    ("on_an_incomplete_file", dict(options=["--incomplete"], setup=None, text=INFO, icon=False, exit_code=0)),
    ("damage_comes_first", dict(options=[], setup="cut", text=message("IDS_DAMAGED"), icon=True, exit_code=2)),
    ("inside_a_longer_word", dict(options=[], setup=None, text=INFO, icon=False, exit_code=0, arg="x-informed")),
)
def test_info_option(h, options, setup, text, icon, exit_code, arg="-info"):
    exe = h.build(options=["--info", INFO, *options])
    if setup == "win31":
        h.windows_version(exe.name, "win31")
    if setup == "cut":
        end = int(h.info(exe)["endRecordOffset"], 0)
        exe.write_bytes(exe.read_bytes()[:end + 2])
    expect_box_then_exit(h, h.start(exe, arg), text, exit_code, icon=icon)


def test_info_option_is_case_sensitive(h):
    exe = h.build(options=["--info", INFO])
    expect_main_dialog_then_close(h, h.start(exe, "-INFO"))


MESSAGE = "Welcome.\nThis installs the Korvel sample files."


@table(
    ("ok", dict(options=[], buttons=["OK"], answer=1, goes_on=True)),
    ("yes", dict(options=["--query", "yesno"], buttons=["Yes", "No"], answer=6, goes_on=True)),
    ("no", dict(options=["--query", "yesno"], buttons=["Yes", "No"], answer=7, goes_on=False)),
    ("ok_of_ok_cancel", dict(options=["--query", "okcancel"], buttons=["OK", "Cancel"], answer=1, goes_on=True)),
    ("cancel", dict(options=["--query", "okcancel"], buttons=["OK", "Cancel"], answer=2, goes_on=False)),
    ("custom_title", dict(options=["--title", "Sample Setup"], buttons=["OK"], answer=1, goes_on=True,
                          caption="Sample Setup")),
    ("empty_custom_title", dict(options=["--title", ""], buttons=["OK"], answer=1, goes_on=True)),
    ("shown_before_auto", dict(options=["--query", "yesno"], buttons=["Yes", "No"], answer=7, goes_on=False,
                               args=["-AUTO"])),
)
def test_startup_message(h, options, buttons, answer, goes_on, caption=CAPTION, args=()):
    exe = h.build(options=["--message", MESSAGE, *options])
    proc = h.start(exe, *args)
    expect_box(h.wait_box(proc), MESSAGE, buttons, False, caption)
    h.press(proc, id=answer)
    if goes_on:
        expect_main_dialog_then_close(h, proc)
    else:
        expect_equal(proc.wait_exit(), 1, "exit code (the user stopped)")


def deep_folder(h, longer_than):
    """Nested folders under the case's folder whose Windows path is longer than the given length."""
    folder = h.work
    n = 0
    while len(winpath(folder)) <= longer_than:
        folder = folder / f"level{n}_{'x' * 60}"
        n += 1
    folder.mkdir(parents=True)
    return folder


def test_intact_file_starts_from_a_path_longer_than_260_characters(h):
    """The file opens itself by its wide name. (A file named NUL.exe, the other
    name the ANSI calls cannot open, is not tried here: Wine reports such a
    module's own name as "NUL".)"""
    exe = h.build()
    started = deep_folder(h, 300) / "sfx.exe"
    exe.rename(started)
    expect_equal(len(winpath(started)) > 260, True, "path longer than 260 characters")
    out = h.work / "out"
    proc = h.start(started, "-AUTO", winpath(out))
    expect_equal(proc.wait_exit(), 0, "exit code")
    expect_equal((out / "readme.txt").read_bytes(), b"hello from korvel\r\n", "the unzipped file")
