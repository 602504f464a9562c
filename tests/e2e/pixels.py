"""Reading screenshots: the pixels of a screen rectangle, and how tall the
text drawn in one is."""
import subprocess

from harness import E2EFailure

DARK = 3 * 96       # a pixel whose R + G + B lies below this is ink


def pixels(png, rect):
    """The RGB triples of a screen rectangle (left, top, right, bottom) of a screenshot, row by row."""
    left, top, right, bottom = rect
    w, hgt = right - left, bottom - top
    raw = subprocess.run(["convert", str(png), "-crop", f"{w}x{hgt}+{left}+{top}", "+repage", "rgb:-"],
                         capture_output=True, check=True, timeout=30).stdout
    if len(raw) != w * hgt * 3:
        raise E2EFailure(f"screenshot {png}: {len(raw)} bytes for a {w}x{hgt} crop")
    return [[tuple(raw[3 * (y * w + x):3 * (y * w + x) + 3]) for x in range(w)] for y in range(hgt)]


def letter_height(png, rect):
    """The height in pixels of the tallest letter of the first line of text in
    a rectangle (0 if it holds no text): the longest vertical run of ink in any
    column of that line. A stem counts, a mnemonic's underline (horizontal,
    apart from the letter above it) does not."""
    ink = [[sum(p) < DARK for p in row] for row in pixels(png, rect)]
    inked = [y for y, row in enumerate(ink) if any(row)]
    if not inked:
        return 0
    top = bottom = inked[0]
    while bottom + 1 < len(ink) and any(ink[bottom + 1]):
        bottom += 1
    longest = 0
    for x in range(len(ink[0])):
        run = 0
        for y in range(top, bottom + 1):
            run = run + 1 if ink[y][x] else 0
            longest = max(longest, run)
    return longest
