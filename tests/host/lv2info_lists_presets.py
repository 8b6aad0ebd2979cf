#!/usr/bin/env python3
"""What an LV2 host reads from the built bundle: lv2info (lilv) lists every factory preset by the
name the window shows, and "Default", and nothing else.

    lv2info_lists_presets.py <lv2info> <folder holding Quillmark.lv2> <preset sources folder>
"""
import os
import subprocess
import sys

URI = "https://quillmark.audio/plugins/quillmark"


def listed_presets(lv2info, lv2_path):
    text = subprocess.run([lv2info, URI], env=dict(os.environ, LV2_PATH=os.path.abspath(lv2_path)),
                          capture_output=True, text=True, check=True).stdout
    names, inside = [], False
    for line in text.splitlines():
        if line.strip().startswith("Presets:"):
            inside = True
            continue
        if inside:
            if not line.strip():
                break
            names.append(line.strip())
    return names


def main(lv2info, lv2_path, sources):
    expected = sorted(["Default"] + [f[2:-len(".preset")] for f in os.listdir(sources) if f.endswith(".preset")])
    listed = sorted(listed_presets(lv2info, lv2_path))
    if listed != expected:
        print("lv2info lists:", listed)
        print("expected:     ", expected)
        return 1
    print("lv2info lists all %d presets by name" % len(listed))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
