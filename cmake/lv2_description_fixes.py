#!/usr/bin/env python3
"""Corrects two things in the LV2 description (dsp.ttl) that JUCE 7.0.5 generates.

Scale points in plain values. The LV2 description JUCE 7.0.5 writes gives each parameter's default, minimum and maximum in
plain units, but the values of its scale points as normalised 0..1 positions. A host then shows
the wrong label for a stored value and sets the wrong choice from its menu (Sound 3, "Wooly",
would read as no label at all, and picking "Fuzz" would send 0.2). The plug-in itself reads and
writes plain values, so the scale points are the only part to correct.

The maintainer's e-mail as a mailto: address. JUCE writes the bare address as an IRI, which a
Turtle reader resolves against the file's own location (file:///.../support@...).
"""
import re
import sys

MARK = "# scale points in plain values, e-mail as mailto:\n"


def number(value):
    text = "%.6f" % value
    text = text.rstrip("0").rstrip(".")
    return text if text not in ("", "-0") else "0"


def fix_block(block):
    if "lv2:scalePoint" not in block:
        return block
    low = re.search(r"lv2:minimum\s+(\S+)", block)
    high = re.search(r"lv2:maximum\s+(\S+)", block)
    if not low or not high:
        return block
    start, end = float(low.group(1)), float(high.group(1))

    def plain(match):
        return "rdf:value " + number(start + float(match.group(1)) * (end - start)) + " ;"

    return re.sub(r"rdf:value\s+(\S+)\s*;", plain, block)


def fix_mailbox(text):
    return re.sub(r"foaf:mbox\s+<(?!mailto:)([^>]+)>", r"foaf:mbox <mailto:\1>", text)


def main(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if text.startswith(MARK):
        return
    text = MARK + fix_mailbox("\n\n".join(fix_block(b) for b in text.split("\n\n")))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv[1])
