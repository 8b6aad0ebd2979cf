#!/usr/bin/python3
"""Loudness of each pedal sound through the whole plug-in (render tool, Mix 100, every other
control at its default, the demo phrase), across the Drive range: the figures of the level match.

  /usr/bin/python3 training/loudness.py [--build build] [--models 1,2,3,4,5]

Prints RMS level in dB relative to the demo input per Drive value and model, each model's spread
across Drive and the five sounds' spread at Drive 20.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile

import level_match
import qmnet

SOUNDS = {1: "Fuzz", 2: "Mouse", 3: "Wooly", 4: "Saw", 5: "Bassy"}


def rendered_db(path):
    """RMS level (dB) of a render (32-bit float WAV, which the wave module cannot read)."""
    _, v = wavfile.read(path)
    v = v.astype(np.float64)
    return level_match.rms_db(v.mean(axis=1) if v.ndim > 1 else v)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("QUILLMARK_BUILD_DIR", os.path.join(qmnet.HERE, "..", "build")))
    parser.add_argument("--models", default="1,2,3,4,5")
    args = parser.parse_args()
    # The weights are compiled into the tools: bring them up to date with resources/models first,
    # or the figures describe whatever networks the last build happened to embed.
    subprocess.run(["cmake", "--build", args.build, "--target", "QuillmarkRender", "QuillmarkDemo"], check=True,
                   stdout=subprocess.DEVNULL)
    render = os.path.join(args.build, "tools", "render", "quillmark-render")
    models = [int(m) for m in args.models.split(",")]
    table = {}
    with tempfile.TemporaryDirectory() as directory:
        demo = os.path.join(directory, "demo.wav")
        subprocess.run([os.path.join(args.build, "tools", "demo", "quillmark-demo"), demo], check=True)
        reference = level_match.rms_db(level_match.read_wav(demo).astype(np.float64))
        for m in models:
            for drive in level_match.DRIVES:
                out = os.path.join(directory, "out.wav")
                subprocess.run([render, demo, out, "--set", "Sound=" + SOUNDS[m], "--set", "Drive=%g" % drive,
                                "--set", "Mix=100"], check=True, stdout=subprocess.DEVNULL)
                table[(m, drive)] = rendered_db(out) - reference
    print("| Drive | " + " | ".join(SOUNDS[m] for m in models) + " |")
    print("|---|" + "---|" * len(models))
    for drive in level_match.DRIVES:
        print("| %g | " % drive + " | ".join("%+.1f" % table[(m, drive)] for m in models) + " |")
    spreads = [max(table[(m, d)] for d in level_match.DRIVES) - min(table[(m, d)] for d in level_match.DRIVES) for m in models]
    print("| spread | " + " | ".join("%.1f" % s for s in spreads) + " |")
    at20 = [table[(m, 20.0)] for m in models]
    print("five sounds at Drive 20: %.1f dB apart" % (max(at20) - min(at20)))


if __name__ == "__main__":
    sys.exit(main())
