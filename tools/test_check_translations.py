#!/usr/bin/env python3
"""The translation check passes this tree's language files and refuses each
one broken in one way, naming the language, the entry and the fault.

Every case copies src/resources (messages.txt, dialogs.rc, lang/) into a
temporary folder, changes one language file there and runs the check on
the copy."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

TOOLS = pathlib.Path(__file__).resolve().parent
CHECK = TOOLS / "check_translations.py"
RESOURCES = TOOLS.parent / "src/resources"


def replace(old, new):
    def edit(text):
        if old not in text:
            raise AssertionError(f"the fixture lost {old!r}")
        return text.replace(old, new, 1)
    return edit


def drop_line(start):
    def edit(text):
        lines = text.split("\n")
        kept = [line for line in lines if not line.startswith(start)]
        if len(kept) != len(lines) - 1:
            raise AssertionError(f"the fixture has no one line starting {start!r}")
        return "\n".join(kept)
    return edit


def append(line):
    return lambda text: text + line + "\n"


CASES = [
    # (language, edit of its text or None for the file as it is, expected
    #  words of the report, or None where the check passes)
    ("de", None, None),
    ("ja", None, None),
    ("de", drop_line("13\tIDS_ABORTED\t"), "de: IDS_ABORTED: missing"),
    ("fr", drop_line("IDD_PASSWORD.caption\t"), "fr: IDD_PASSWORD.caption: missing"),
    ("nl", drop_line("TEXT.header_corrupt\t"), "nl: TEXT.header_corrupt: missing"),
    ("es", append("23\tIDS_SPARE\tSobra"), "es: IDS_SPARE: not an entry"),
    ("it", append("IDD_MAIN.106\tCampo"), "it: IDD_MAIN.106: not an entry"),
    ("pt-BR", append("TEXT.caption\tKorvel"), "pt-BR: TEXT.caption: not an entry"),
    ("pl", replace("13\tIDS_ABORTED", "14\tIDS_ABORTED"), "pl: IDS_ABORTED: index 14"),
    ("ru", append("11\tIDS_ABORT_QUERY\tПрервать?"), "ru: IDS_ABORT_QUERY: given twice"),
    ("ko", replace("IDD_MAIN.2\t닫기(&C)", "IDD_MAIN.2 닫기(&C)"), "ko: line "),
    ("zh-CN", replace("17\tIDS_NO_FOLDER\t未指定文件夹。", "17\tIDS_NO_FOLDER\t"), "zh-CN: IDS_NO_FOLDER: empty"),
    # printf fields: order, kind, one lost, a stray '%'
    ("de", replace("Datenträger %d in Laufwerk %s", "Laufwerk %s Datenträger %d"),
     "de: IDS_INSERT_DISK: printf fields %s %d, the English text has %d %s"),
    ("fr", replace("%d fichier(s)", "%s fichier(s)"), "fr: IDS_DONE: printf fields %s"),
    ("ja", replace("(正しくは %08lx)", "(正しくは %08x)"), "ja: IDS_BAD_CRC: printf fields %s %08lx %08x"),
    ("es", replace("el archivo %s no tiene los %s bytes", "el archivo %s no tiene los bytes"),
     "es: IDS_BAD_SIZE: printf fields %s,"),
    # "50% di" holds a field: "% d" (a space flag, then d), which would take an argument
    ("it", replace("Estrazione di %s", "Estrazione al 50% di %s"), "it: IDS_UNZIPPING: printf fields % d %s,"),
    ("fr", replace("Extraction de %s", "Extraction de %s à 100%"), "fr: IDS_UNZIPPING: printf fields %s %?,"),
    # line breaks
    ("nl", replace("lijkt te ontbreken\\nof", "lijkt te ontbreken of"),
     "nl: IDS_WRONG_DISK: 1 line breaks, the English text has 2"),
    ("ko", replace("보호되어 있습니다.\\n\\n암호를", "보호되어 있습니다.\\n암호를"),
     "ko: IDD_PASSWORD.401: 1 line breaks"),
    # switch words and the variable's name
    ("de", replace("9\tIDS_OPT_AUTO\tAUTO", "9\tIDS_OPT_AUTO\tAUTOMATISCH"), "de: IDS_OPT_AUTO: 'AUTOMATISCH'"),
    ("ru", replace("49\tIDS_TEMP\tTEMP", "49\tIDS_TEMP\tTemp"), "ru: IDS_TEMP: 'Temp'"),
    # accelerators
    ("fr", replace("IDD_MAIN.115\t&Parcourir...", "IDD_MAIN.115\tParcourir..."),
     "fr: IDD_MAIN.115: accelerator missing"),
    ("zh-CN", replace("IDD_MAIN.112\t关于(&A)", "IDD_MAIN.112\t关于(&H)"),
     "zh-CN: IDD_MAIN.104: accelerator &H repeats the one of IDD_MAIN.112"),
    ("ru", replace("IDD_MAIN.102\tЗаменять файлы &без запроса", "IDD_MAIN.102\t&заменять файлы без запроса"),
     "ru: IDD_MAIN.2: accelerator &З repeats the one of IDD_MAIN.102"),
    ("pl", replace("IDD_PASSWORD.2\tAnuluj", "IDD_PASSWORD.2\t&Anuluj"),
     "pl: IDD_PASSWORD.2: accelerator &A where the English text has none"),
    ("es", replace("IDD_MAIN.104\tAy&uda", "IDD_MAIN.104\t&Ay&uda"), "es: IDD_MAIN.104: 2 accelerators"),
    ("ja", replace("IDD_MAIN.1\t解凍(&U)", "IDD_MAIN.1\t&解凍"),
     "ja: IDD_MAIN.1: accelerator &解 is not a Latin letter or digit"),
    # encoding
    ("pt-BR", lambda text: text.replace("Extração cancelada", "Extra\udce7\udce3o cancelada", 1),
     "pt-BR: file: not valid UTF-8"),
    ("it", lambda text: "\ufeff" + text, "it: file: starts with a byte order mark"),
    ("nl", lambda text: text.replace("\n", "\r\n"), "nl: file: has CR characters"),
    ("pl", replace("IDD_PASSWORD.2\tAnuluj", "IDD_PASSWORD.2\tОтмена"),
     "pl: IDD_PASSWORD.2: 'Отмена' cannot be written in code page cp1250"),
    ("ja", replace("上書きしますか?", "덮어쓰시겠습니까?"), "ja: IDS_OVERWRITE_QUERY: '덮' cannot be written in code page cp932"),
    # a message that no longer names its button as the dialog does
    ("de", replace("IDD_MAIN.113\t&Korvel starten", "IDD_MAIN.113\t&Korvel öffnen"),
     "de: IDS_ARCHIVER_NOT_FOUND: does not name IDD_MAIN.113 as the dialog shows it ('Korvel öffnen')"),
    ("ko", replace("IDD_MAIN.105\t대상 폴더(&F):", "IDD_MAIN.105\t풀 위치(&F):"),
     "ko: IDS_HELP: does not name IDD_MAIN.105 as the dialog shows it ('풀 위치')"),
    # a language whose code page the check does not know
    ("xx", lambda text: text, "xx: file: no ANSI code page known for 'xx'"),
]


def run_case(language, edit, expected):
    with tempfile.TemporaryDirectory() as tmp:
        resources = pathlib.Path(tmp) / "resources"
        (resources / "lang").mkdir(parents=True)
        for name in ("messages.txt", "dialogs.rc"):
            shutil.copy(RESOURCES / name, resources / name)
        for path in (RESOURCES / "lang").glob("*.txt"):
            shutil.copy(path, resources / "lang" / path.name)
        if edit is not None:
            source = RESOURCES / "lang" / f"{language if language != 'xx' else 'de'}.txt"
            text = edit(source.read_text(encoding="utf-8"))
            (resources / "lang" / f"{language}.txt").write_bytes(
                text.encode("utf-8", errors="surrogateescape"))
        got = subprocess.run([sys.executable, CHECK, resources], capture_output=True, text=True)
        wanted = 0 if expected is None else 1
        if got.returncode != wanted or (expected is not None and expected not in got.stdout):
            return f"exit {got.returncode}, wanted {wanted} and {expected!r}\n{got.stdout}{got.stderr}"
        # A broken file is reported alone: the other languages stay clean.
        others = [line for line in got.stdout.splitlines()
                  if ":" in line and not line.startswith(f"{language}:") and " languages, " not in line]
        if others:
            return "faults reported for other languages:\n" + "\n".join(others)
    return None


def main():
    failed = 0
    for language, edit, expected in CASES:
        fault = run_case(language, edit, expected)
        if fault:
            print(f"FAIL {language}: {expected or 'passes'}: {fault}")
            failed += 1
    print(f"{len(CASES) - failed} of {len(CASES)} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
