#!/usr/bin/python3
"""Makes resources/fonts/Spartan-Medium.ttf from Debian's League Spartan Medium.

The embedded face must carry TrueType (quadratic) outlines, while the packaged cut is CFF
(cubic), so the glyphs are converted with fontTools' cu2qu at a tolerance of 1 unit in 1000
(2 units at the font's 2000 units per em, well below a rendered pixel). The font's names, metrics
and layout tables are kept; only the outline format changes.

Run with Debian's interpreter (python3-fonttools): /usr/bin/python3 tools/fonts/make_font.py
"""

import pathlib
import sys

from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

SOURCE = pathlib.Path("/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Medium.otf")
ROOT = pathlib.Path(__file__).resolve().parents[2]
TARGET = ROOT / "resources" / "fonts" / "Spartan-Medium.ttf"

# Maximum distance between a cubic curve and its quadratic replacement, in em units.
MAX_ERROR_EM = 0.001


def convert(font: TTFont) -> None:
    glyph_order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    max_error = MAX_ERROR_EM * font["head"].unitsPerEm

    glyphs = {}
    for name in glyph_order:
        # CFF glyphs may reference others (seac accents); TrueType glyphs are written flat.
        recording = DecomposingRecordingPen(glyph_set)
        glyph_set[name].draw(recording)
        tt_pen = TTGlyphPen(None)
        recording.replay(Cu2QuPen(tt_pen, max_error, reverse_direction=True))
        glyphs[name] = tt_pen.glyph()

    del font["CFF "]
    glyf = font["glyf"] = newTable("glyf")
    glyf.glyphOrder = glyph_order
    glyf.glyphs = glyphs
    font["loca"] = newTable("loca")

    # hmtx left side bearings must match the new bounding boxes.
    hmtx = font["hmtx"]
    for name, glyph in glyphs.items():
        glyph.recalcBounds(glyf)
        advance, _ = hmtx[name]
        hmtx[name] = (advance, getattr(glyph, "xMin", 0))

    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
                  "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
                  "maxComponentElements", "maxPoints", "maxContours",
                  "maxCompositePoints", "maxCompositeContours", "maxComponentDepth"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1

    head = font["head"]
    head.indexToLocFormat = 0
    head.glyphDataFormat = 0

    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = glyph_order

    font.sfntVersion = "\x00\x01\x00\x00"


def main() -> int:
    font = TTFont(str(SOURCE), recalcTimestamp=False)
    convert(font)
    # A fixed modification date keeps the output byte-identical from run to run.
    font["head"].modified = font["head"].created
    TARGET.parent.mkdir(parents=True, exist_ok=True)
    font.save(str(TARGET), reorderTables=True)
    print(f"wrote {TARGET} ({TARGET.stat().st_size} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
