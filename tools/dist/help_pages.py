"""sfxmake's --help texts, read from the program, and what the packages make
of them: the manual page sfxmake(1) and the bash completion.

The help texts are the one description of the options; the manual page and
the completion are written from them when a package is made, so the three
never disagree.
"""
import re
import subprocess

# An option line of a help text: two blanks, the option (with its short
# form and its value), two or more blanks, the start of its description.
OPTION = re.compile(r"^  (-\S.*?)(?:\s{2,}(\S.*))?$")
CONTINUATION = re.compile(r"^\s{6,}(\S.*)$")


def read(sfxmake):
    """[(command, summary, help text)] for every command, after the general
    usage as ("", "", text)."""
    def text(*args):
        return subprocess.run([str(sfxmake), *args], check=True, capture_output=True, text=True).stdout

    usage = text("--help")
    pages = [("", "", usage)]
    listing = usage.split("commands:\n", 1)[1].split("\n\n", 1)[0]
    for line in listing.splitlines():
        name, summary = line.split(None, 1)
        pages.append((name, summary.strip(), text(name, "--help")))
    return pages


def options(help_text):
    """[(term, description)] of the option lines of one help text."""
    found = []
    for line in help_text.splitlines():
        m = OPTION.match(line)
        if m:
            found.append([m.group(1).strip(), m.group(2) or ""])
        elif found and CONTINUATION.match(line) and not line.lstrip().startswith("-"):
            found[-1][1] = (found[-1][1] + " " + line.strip()).strip()
        elif line.strip() == "" or not line.startswith(" "):
            found.append(None)
    return [tuple(o) for o in found if o]


def option_words(help_text):
    """The option words a command takes (--output, -o, ...)."""
    words = []
    for term, _ in options(help_text):
        for w in re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", term):
            if w not in words:
                words.append(w)
    return words


def option_values(help_text):
    """{option: [values]} for options whose value is one of a list (aes|zipcrypto)."""
    values = {}
    for term, _ in options(help_text):
        m = re.match(r"(--[\w-]+) ([\w-]+(?:\|[\w-]+)+)$", term)
        if m:
            values[m.group(1)] = m.group(2).split("|")
    return values


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def man_section(help_text):
    """One command's help as roff: paragraphs, headings in bold, options as
    tagged paragraphs; the usage line as the command's synopsis."""
    out = []
    paragraph = []

    def flush():
        if paragraph:
            out.append(".PP")
            out.append(roff(" ".join(paragraph)))
            paragraph.clear()

    lines = help_text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        m = OPTION.match(line)
        if m:
            flush()
            term, desc = m.group(1).strip(), [m.group(2) or ""]
            while i + 1 < len(lines) and CONTINUATION.match(lines[i + 1]) and not OPTION.match(lines[i + 1]):
                i += 1
                desc.append(lines[i].strip())
            out += [".TP", "\\fB" + roff(term) + "\\fR", roff(" ".join(d for d in desc if d))]
        elif not line.strip():
            flush()
        elif line.startswith("usage: "):
            flush()
            out += [".PP", "\\fB" + roff(line[len("usage: "):]) + "\\fR"]
        elif not line.startswith(" ") and line.endswith(":"):
            flush()
            out += [".PP", "\\fI" + roff(line[:-1]) + "\\fR"]
        else:
            paragraph.append(line.strip())
        i += 1
    flush()
    return out


def man_page(pages, version, date):
    """The manual page sfxmake(1)."""
    out = [f'.TH SFXMAKE 1 "{date}" "sfxmake {version}" "User Commands"',
           ".SH NAME", "sfxmake \\- make and check self\\-extracting ZIP files for Windows",
           ".SH SYNOPSIS"]
    for name, _, _ in pages[1:]:
        out.append(f".B sfxmake {name}")
        out.append("[\\fIoptions\\fR] \\fIARGS\\fR")
        out.append(".br")
    out += [".SH DESCRIPTION", ".PP",
            "sfxmake makes self\\-extracting ZIP files: Windows programs that unpack the archive they "
            "carry. Each command is described below; \\fBsfxmake\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR "
            "prints the same text.",
            ".SH COMMANDS"]
    for name, summary, _ in pages[1:]:
        out += [".TP", f"\\fB{name}\\fR", roff(summary)]
    for name, _, text in pages[1:]:
        out.append(f'.SH "SFXMAKE {name.upper()}"')
        out += man_section(text)
    out += [".SH EXIT STATUS", ".PP",
            "0 when the command did what it was asked, 1 when it failed (the reason on standard error), "
            "2 for a command line it cannot take."]
    return "\n".join(out) + "\n"


def bash_completion(pages):
    """A bash completion function: the commands first, then each command's
    options, the values of an option that takes one of a list, and file
    names."""
    commands = " ".join(name for name, _, _ in pages[1:])
    cases = []
    for name, _, text in pages[1:]:
        cases.append(f"        {name}) opts=\"{' '.join(option_words(text))}\" ;;")
    value_cases = []
    for _, _, text in pages[1:]:
        for option, values in option_values(text).items():
            line = f"        {option}) COMPREPLY=($(compgen -W \"{' '.join(values)}\" -- \"$cur\")); return ;;"
            if line not in value_cases:
                value_cases.append(line)
    return f"""# bash completion for sfxmake, written from its --help texts
_sfxmake() {{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}} opts
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "{commands} --help --version" -- "$cur"))
        return
    fi
    case "$prev" in
{chr(10).join(value_cases)}
    esac
    case "${{COMP_WORDS[1]}}" in
{chr(10).join(cases)}
        *) opts="" ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$opts --help" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}}
complete -o filenames -F _sfxmake sfxmake
"""
