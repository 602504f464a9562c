#!/usr/bin/env python3
"""Checks the extractor's translated texts against the English ones.

Each file RESOURCES/lang/CODE.txt holds one language's texts, in UTF-8
without a byte order mark, one a line ('#' lines are comments, \\n stands for
a line break):

    INDEX<tab>IDS_NAME<tab>TEXT     an entry of messages.txt that has a text
    IDD_MAIN.<id><tab>TEXT          a control of a dialog in dialogs.rc that
    IDD_PASSWORD.<id><tab>TEXT      has a text
    IDD_PASSWORD.caption<tab>TEXT   a dialog's caption
    TEXT.<name><tab>TEXT            a text src/base/messages.h keeps plain
                                    (PLAIN_TEXTS below)

Fails (exit 1, one line per fault: language, entry, fault) when
- a file is not valid UTF-8, starts with a byte order mark or has CR line
  ends, or a line has none of the forms above;
- an entry is missing, given twice or not known (an index that is not its
  name's, a control without a text, a plain text not listed), or empty;
- a text's printf fields (%s, %d, %08lx...) differ from the English ones in
  kind or order, or it holds a '%' that starts no field;
- a text has another number of line breaks than the English one;
- a command-line switch word or an environment variable name (SWITCH_WORDS)
  is not kept as it is: scripts type the English words on every system;
- a control's accelerator (&X) is missing, added where the English control
  has none, given twice in one text, or taken by two controls of one dialog;
  in Japanese, Chinese and Korean it must be a Latin letter or digit ("(&F)"
  behind the text), the keys those keyboards type without an input method;
- a text cannot be written in the language's ANSI code page (CODE_PAGES):
  the extractor shows its texts through the ANSI calls of Windows;
- a message that names a button or a field (CONTROL_NAMES) does not name it
  as the language's dialog does, so the words it tells the user to look for
  are not on the screen.

The product names "Korvel", "Korvel Self-Extractor" and "Korvel SFX Maker"
stay English, and so the window caption (kCaption) has no translation.
kNotEnoughMemory is not shown anywhere and has none either.

usage: check_translations.py [RESOURCES [MESSAGES_H]]
       (defaults: src/resources and src/base/messages.h of this tree)
"""
import re
import sys
from pathlib import Path

import korvel_sources as sources

# The ANSI code page of each language's Windows.
CODE_PAGES = {
    "de": "cp1252", "fr": "cp1252", "es": "cp1252", "it": "cp1252", "pt-BR": "cp1252", "nl": "cp1252",
    "pl": "cp1250", "ru": "cp1251", "ja": "cp932", "zh-CN": "cp936", "ko": "cp949",
}
# Languages whose accelerators are Latin letters or digits.
LATIN_ACCELERATORS = ("ja", "zh-CN", "ko")
# The command-line switch words the extractor compares typed text with, and
# the environment variable it looks up.
SWITCH_WORDS = ("IDS_OPT_AUTO", "IDS_OPT_NOAUTO", "IDS_TEMP")
# TEXT.<name> -> the constant of messages.h (without its k) it translates.
PLAIN_TEXTS = {
    "header_corrupt": "HeaderCorruptText",
    "no_memory_for_resources": "NoMemoryForResources",
    "unsupported_folder_chars": "UnsupportedFolderChars",
}
# Messages that name controls of the main dialog: the Unzip button, the
# folder's label, the Run Korvel button.
CONTROL_NAMES = {
    "IDS_INTRO": ("IDD_MAIN.1",),
    "IDS_HELP": ("IDD_MAIN.1", "IDD_MAIN.105"),
    "IDS_ARCHIVER_NOT_FOUND": ("IDD_MAIN.113",),
}

FIELD = re.compile(r"%(?:%|[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l)?[diouxXcsp])")
NL = "\n"
KEY = re.compile(r"^(IDD_\w+)\.(caption|\d+)$|^TEXT\.(\w+)$")


def fields(text):
    """The printf fields of text in order; a '%' that starts none stands as '%?'."""
    found, i = [], 0
    while True:
        i = text.find("%", i)
        if i < 0:
            return found
        m = FIELD.match(text, i)
        found.append(m.group() if m else "%?")
        i = m.end() if m else i + 1


def accelerators(text):
    """The accelerator characters of a control text (&& is a plain '&'), and
    whether a lone '&' ends it."""
    keys, i = [], 0
    while i < len(text):
        if text[i] == "&":
            if i + 1 == len(text):
                return keys, True
            if text[i + 1] != "&":
                keys.append(text[i + 1])
            i += 2
        else:
            i += 1
    return keys, False


def control_name(text):
    """A control's text as a message names it: "解凍(&U)" -> "解凍", "Unzip to &folder: " -> "Unzip to folder"."""
    text = re.sub(r"\(&.\)", "", text).replace("&&", "\0").replace("&", "").replace("\0", "&")
    return text.strip().rstrip(":：").rstrip(".…").strip()


def english_texts(resources, messages_h):
    """{key: English text} of every entry a language file must have, keyed as
    the language files key them (messages by IDS_ name), and {IDS_ name: index}."""
    entries = sources.message_entries(resources / "messages.txt")
    texts = {e.name: e.text for e in entries if e.text is not None}
    for name, dialog in sources.dialogs(resources / "dialogs.rc").items():
        if dialog.caption:
            texts[f"{name}.caption"] = dialog.caption
        for ident, (_, text) in dialog.controls.items():
            if text:
                texts[f"{name}.{ident}"] = text
    plain = sources.plain_texts(messages_h)
    for short, constant in PLAIN_TEXTS.items():
        if constant not in plain:
            raise ValueError(f"{messages_h} has no k{constant} (TEXT.{short})")
        texts[f"TEXT.{short}"] = plain[constant]
    return texts, {e.name: e.index for e in entries if e.text is not None}


def read_language(path, indices, faults):
    """{key: text} of one language file; its faults of form go to faults."""
    data = path.read_bytes()
    if data.startswith(b"\xef\xbb\xbf"):
        faults.append(("file", "starts with a byte order mark"))
    try:
        content = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data[:e.start].count(b"\n") + 1
        faults.append(("file", f"not valid UTF-8: byte {e.start} (line {line})"))
        return {}
    if "\r" in content:
        faults.append(("file", "has CR characters (line ends must be LF only)"))
    texts = {}
    for number, line in enumerate(content.lstrip("\ufeff").split("\n"), 1):
        if not line.strip() or line.startswith("#"):
            continue
        parts = line.split("\t")
        if parts[0].isdigit():
            if len(parts) != 3:
                faults.append((f"line {number}", "not INDEX<tab>IDS_NAME<tab>TEXT"))
                continue
            index, key, text = int(parts[0]), parts[1], parts[2]
            if key in indices and indices[key] != index:
                faults.append((key, f"index {index}, messages.txt gives {indices[key]}"))
        elif len(parts) == 2 and KEY.match(parts[0]):
            key, text = parts
        else:
            faults.append((f"line {number}", "not INDEX<tab>IDS_NAME<tab>TEXT, IDD_X.ID<tab>TEXT or TEXT.NAME<tab>TEXT"))
            continue
        if key in texts:
            faults.append((key, f"given twice (again on line {number})"))
        texts[key] = text.replace("\\n", "\n")
    return texts


def check_language(code, texts, english, faults):
    page = CODE_PAGES.get(code)
    if page is None:
        faults.append(("file", f"no ANSI code page known for '{code}' (CODE_PAGES in {Path(__file__).name})"))
    for key in english:
        if key not in texts:
            faults.append((key, "missing"))
    for key, text in texts.items():
        if key not in english:
            faults.append((key, "not an entry of the English texts"))
            continue
        source = english[key]
        if not text:
            faults.append((key, "empty"))
            continue
        if key in SWITCH_WORDS and text != source:
            faults.append((key, f"'{text}' where the switch word or variable name '{source}' must stay as it is"))
        if fields(text) != fields(source):
            faults.append((key, f"printf fields {' '.join(fields(text)) or '(none)'}, "
                                f"the English text has {' '.join(fields(source)) or '(none)'}"))
        if text.count("\n") != source.count("\n"):
            faults.append((key, f"{text.count(NL)} line breaks, the English text has {source.count(NL)}"))
        if page:
            try:
                text.encode(page)
            except UnicodeEncodeError as e:
                faults.append((key, f"'{text[e.start:e.end]}' cannot be written in code page {page}"))
    check_accelerators(texts, english, faults, code in LATIN_ACCELERATORS)
    check_control_names(texts, english, faults)


def check_accelerators(texts, english, faults, latin_only):
    taken = {}   # (dialog, key) -> control
    for key, text in texts.items():
        if not key.startswith("IDD_") or key not in english or key.endswith(".caption"):
            continue
        wanted, _ = accelerators(english[key])
        keys, lone = accelerators(text)
        if lone:
            faults.append((key, "ends with a lone '&'"))
        if len(keys) > 1:
            faults.append((key, f"{len(keys)} accelerators ({', '.join('&' + k for k in keys)}), one at most"))
        if wanted and not keys:
            faults.append((key, f"accelerator missing (the English text has &{wanted[0]})"))
        if keys and not wanted:
            faults.append((key, f"accelerator &{keys[0]} where the English text has none"))
        if latin_only and keys and not (keys[0].isascii() and keys[0].isalnum()):
            faults.append((key, f"accelerator &{keys[0]} is not a Latin letter or digit"))
        dialog = key.split(".")[0]
        for k in keys[:1]:
            other = taken.setdefault((dialog, k.casefold()), key)
            if other != key:
                faults.append((key, f"accelerator &{k} repeats the one of {other}"))


def check_control_names(texts, english, faults):
    for message, controls in CONTROL_NAMES.items():
        if message not in texts:
            continue
        for control in controls:
            if control in texts:
                name = control_name(texts[control])
                if name.casefold() not in texts[message].casefold():
                    faults.append((message, f"does not name {control} as the dialog shows it ('{name}')"))


def main(argv):
    resources = Path(argv[1]) if len(argv) > 1 else sources.SOURCE_DIR / "src/resources"
    messages_h = Path(argv[2]) if len(argv) > 2 else sources.MESSAGES_H
    english, indices = english_texts(resources, messages_h)
    # The English texts themselves must name their controls as their dialog does.
    baseline = []
    check_control_names(english, english, baseline)
    languages = sorted((resources / "lang").glob("*.txt"))
    report = [("en", key, fault) for key, fault in baseline]
    if not languages:
        report.append(("-", str(resources / "lang"), "no language files"))
    for path in languages:
        faults = []
        texts = read_language(path, indices, faults)
        if texts:
            check_language(path.stem, texts, english, faults)
        report += [(path.stem, key, fault) for key, fault in faults]
    for code, key, fault in report:
        print(f"{code}: {key}: {fault}")
    if report:
        return 1
    print(f"{len(languages)} languages, {len(english)} texts each: as the English ones")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
