#!/usr/bin/python3
"""Writes a copy of a TrueType font under another family name.

  font_alias.py SOURCE TARGET FAMILY

Wine, as Windows, links the fonts of message boxes and captions (Tahoma and
others) to "MSGOTHIC.TTC,MS UI Gothic" for Japanese text, and rewrites those
links at every start: the link holds only where a font file of that name
with that family is in the prefix's Fonts folder. The test prefix gets IPA P
Gothic under that file and family name. Runs under Debian's own Python,
whose fontTools (python3-fonttools) rewrites the font's name table.
"""
import sys

from fontTools.ttLib import TTFont

FAMILY_NAMES = (1, 4, 16, 21)  # family, full name, typographic family, WWS family
POSTSCRIPT_NAME = 6


def main(source, target, family):
    font = TTFont(source)
    for record in font["name"].names:
        if record.nameID in FAMILY_NAMES:
            record.string = family
        elif record.nameID == POSTSCRIPT_NAME:
            record.string = family.replace(" ", "")
    font.save(target)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
