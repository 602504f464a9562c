"""Facts of the extractor read from its own sources, so that the build's
scripts and the tests never restate them by hand:

- the message catalogue: the entries of src/resources/messages.txt (index,
  name, text), and the texts src/base/messages.h keeps plain;
- the dialogs: the control ids of src/ui/dialog_ids.h, and the templates of
  src/resources/dialogs.rc (their ids, captions and control texts);
- the configuration block of src/base/sfx_config.h: its signature, field
  offsets and flag bits.

Every reader takes the file to read, defaulting to the one in this source
tree; a file that no longer has the expected form raises ValueError rather
than yielding an empty table.
"""
import ast
import re
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
MESSAGES_TXT = SOURCE_DIR / "src/resources/messages.txt"
MESSAGES_H = SOURCE_DIR / "src/base/messages.h"
DIALOG_IDS_H = SOURCE_DIR / "src/ui/dialog_ids.h"
DIALOGS_RC = SOURCE_DIR / "src/resources/dialogs.rc"
SFX_CONFIG_H = SOURCE_DIR / "src/base/sfx_config.h"

_C_STRING = r"\"(?:[^\"\\]|\\.)*\""


def _c_string(literal):
    """The text of a C (or resource script) string literal: "a\\nb" -> a, line break, b."""
    return ast.literal_eval(literal)


def _found(table, what, path):
    if not table:
        raise ValueError(f"no {what} found in {path}")
    return table


# ---- the message catalogue --------------------------------------------------

class Entry:
    """One entry of messages.txt: its index, its name in the code (IDS_...
    or IDD_MAIN), its text (None for IDD_MAIN) and what the '#' line above
    it says of it (None without one)."""

    def __init__(self, index, name, text, note):
        self.index, self.name, self.text, self.note = index, name, text, note


def message_entries(path=MESSAGES_TXT):
    """[Entry] of messages.txt in index order: one entry a line, the index, a
    tab, the name, a tab and the text, with \\n for a line break; '#' lines
    are comments, and one right above an entry is its note. IDD_MAIN, the
    main template's index, comes last and has no text; every IDS_ entry has
    one."""
    entries, names, note = {}, set(), None
    for number, line in enumerate(Path(path).read_text(encoding="ascii").splitlines(), 1):
        if not line:
            note = None
            continue
        if line.startswith("#"):
            note = line[1:].strip()
            continue
        fields = line.split("\t")
        index, name = fields[0], fields[1] if len(fields) > 1 else ""
        main = name == "IDD_MAIN"
        if not (index.isdigit() and (len(fields) == 2 if main else
                                     len(fields) == 3 and re.fullmatch(r"IDS_[A-Z0-9_]+", name) and fields[2])):
            raise ValueError(f"{path}:{number}: not INDEX<tab>IDS_NAME<tab>TEXT (or INDEX<tab>IDD_MAIN): {line!r}")
        if int(index) in entries or name in names:
            raise ValueError(f"{path}:{number}: index {index} or name {name} given twice")
        entries[int(index)] = Entry(int(index), name, None if main else fields[2].replace("\\n", "\n"), note)
        names.add(name)
        note = None
    ordered = [entries[i] for i in sorted(entries)]
    if not ordered or ordered[-1].name != "IDD_MAIN":
        raise ValueError(f"{path}: IDD_MAIN is not the last entry")
    return ordered


def message_ids(path=MESSAGES_TXT):
    """{name: index} of the catalogue's entries (IDS_ names and IDD_MAIN)."""
    return {e.name: e.index for e in message_entries(path)}


def message_texts(path=MESSAGES_TXT):
    """The texts of the indices before IDD_MAIN, in index order, as the
    catalogue holds them: "" where no entry names an index."""
    entries = message_entries(path)
    texts = {e.index: e.text for e in entries[:-1]}
    return [texts.get(i, "") for i in range(entries[-1].index)]


def catalogue(path=MESSAGES_TXT):
    """{IDS_ name: text}: the texts the extractor shows, by the names the code uses."""
    return {e.name: e.text for e in message_entries(path) if e.text is not None}


def message(name, *fields, path=MESSAGES_TXT):
    """The text of the entry named `name`, its %-fields (%s, %d, %08lx)
    replaced in order by `fields`, each as str() gives it; without fields,
    the text as the catalogue holds it. message("IDS_OVERWRITE_QUERY",
    "a.txt") -> "File a.txt already exists.  Overwrite file?"."""
    text = catalogue(path)[name]
    if not fields:
        return text
    parts = re.split(r"%[-0-9.]*l?[sdux]", text)
    if len(parts) != len(fields) + 1:
        raise ValueError(f"{name} has {len(parts) - 1} fields, given {len(fields)}")
    return "".join(p + str(f) for p, f in zip(parts, fields)) + parts[-1]


def plain_texts(path=MESSAGES_H):
    """{name: text} of the texts messages.h keeps plain: kCaption -> "Caption"."""
    header = Path(path).read_text()
    return _found({name: "".join(_c_string(p) for p in re.findall(_C_STRING, body))
                   for name, body in re.findall(rf"\bk(\w+)\[\]\s*=\s*((?:{_C_STRING}\s*)+);", header)},
                  "plain texts", path)


# ---- integer constants of the C++ headers -------------------------------------

def constants(path, prefix=""):
    """{name: value} of the header's integer constants whose names start with
    prefix: `inline constexpr TYPE NAME = 123;` (decimal or hex)."""
    return _found({name: int(value, 0) for name, value in
                   re.findall(rf"\bconstexpr\s+[\w:]+\s+({prefix}\w*)\s*=\s*(0[xX][0-9a-fA-F]+|\d+)\s*;",
                              Path(path).read_text())},
                  f"constants {prefix}*", path)


def control_ids(path=DIALOG_IDS_H):
    """{IDC_ name: id} of the two dialogs' controls."""
    return constants(path, "IDC_")


def sfx_flags(path=SFX_CONFIG_H):
    """{SFX_ name: bit} of the configuration block's flags."""
    return constants(path, "SFX_")


def config_fields(path=SFX_CONFIG_H):
    """{kCfg name: byte offset} of the configuration block's fields."""
    return constants(path, "kCfg")


def sfx_signature(path=SFX_CONFIG_H):
    """The configuration block's 8-byte signature (kSfxSignature)."""
    m = re.search(r"\bkSfxSignature\[\d*\]\s*=\s*\{([^}]*)\}", Path(path).read_text())
    if not m:
        raise ValueError(f"no kSfxSignature in {path}")
    return bytes(ord(ast.literal_eval(item)) if item.startswith("'") else int(item, 0)
                 for item in (i.strip() for i in m.group(1).split(",")) if item)


# ---- the dialog templates ----------------------------------------------------

class Dialog:
    """One template of dialogs.rc: its id, caption (None without one) and
    controls as {id: (class, text)}."""

    def __init__(self, ident, caption, controls):
        self.id, self.caption, self.controls = ident, caption, controls


def dialogs(path=DIALOGS_RC):
    """{name: Dialog} of the templates in the resource script (IDD_MAIN, IDD_PASSWORD)."""
    script = Path(path).read_text()
    defines = {name: int(value, 0) for name, value in re.findall(r"^#define\s+(\w+)\s+(\w+)\s*$", script, re.M)}
    found = {}
    for name, head, body in re.findall(r"^(\w+)\s+DIALOG\b(.*?)^BEGIN\s*$(.*?)^END\s*$", script, re.M | re.S):
        caption = re.search(rf"^CAPTION\s+({_C_STRING})", head, re.M)
        controls = {}
        for text, ident, cls in re.findall(rf"^\s*CONTROL\s+({_C_STRING})\s*,\s*(\w+)\s*,\s*\"(\w+)\"",
                                           body, re.M):
            controls[defines[ident] if ident in defines else int(ident, 0)] = (cls, _c_string(text))
        found[name] = Dialog(defines.get(name, name), caption and _c_string(caption.group(1)), controls)
    return _found(found, "dialog templates", path)
