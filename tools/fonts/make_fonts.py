#!/usr/bin/python3
"""Makes the program's four font files from Debian's Open Sans.

The program asks for the families "QMX Open Sans Light", "QMX Open Sans",
"QMX Open Sans SemiBold" and "QMX Open Sans Bold"; each is one Open Sans
face with its name table rewritten. Run once after a change of source fonts:
    /usr/bin/python3 tools/fonts/make_fonts.py [source-dir] [output-dir]
"""
import os
import sys

from fontTools.ttLib import TTFont

FACES = [
    ("OpenSans-Light.ttf", "QMX Open Sans Light", "QMX-OpenSans-Light.ttf"),
    ("OpenSans-Regular.ttf", "QMX Open Sans", "QMX-OpenSans-Regular.ttf"),
    ("OpenSans-Semibold.ttf", "QMX Open Sans SemiBold", "QMX-OpenSans-Semibold.ttf"),
    ("OpenSans-Bold.ttf", "QMX Open Sans Bold", "QMX-OpenSans-Bold.ttf"),
]


def rename(src, family, dst):
    font = TTFont(src)
    name = font["name"]
    postscript = family.replace(" ", "") + "-Regular"
    # Each face is a family of its own with one regular style, so Qt finds it
    # by family name alone; the OS/2 weight stays that of the source face.
    for record in list(name.names):
        if record.nameID in (16, 17, 21, 22):
            name.removeNames(nameID=record.nameID)
    for platform, encoding, language in ((3, 1, 0x409), (1, 0, 0)):
        name.setName(family, 1, platform, encoding, language)
        name.setName("Regular", 2, platform, encoding, language)
        name.setName(family + " Regular", 3, platform, encoding, language)
        name.setName(family, 4, platform, encoding, language)
        name.setName(postscript, 6, platform, encoding, language)
    font.save(dst)


def main():
    src_dir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/truetype/open-sans"
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "..", "switchdesk", "resources", "fonts")
    os.makedirs(out_dir, exist_ok=True)
    for src, family, dst in FACES:
        rename(os.path.join(src_dir, src), family, os.path.join(out_dir, dst))
        print(dst, "->", family)


if __name__ == "__main__":
    main()
