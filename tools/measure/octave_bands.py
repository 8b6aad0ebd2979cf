#!/usr/bin/python3
"""How a change of network moved the sound's balance: renders the demo phrases through two builds'
render tools at one Drive and prints, per Sound, phrase and host rate, the output's level in each
octave band from 63 Hz to 16 kHz (after minus before, dB), and the band furthest off.

  /usr/bin/python3 tools/measure/octave_bands.py BEFORE_BUILD AFTER_BUILD [--drive 0]
                   [--sounds 1,2,3] [--phrases guitar,lead,bass] [--rates 44100,48000,96000]

Every other control at its default (Mix 100 %), stereo, 512-sample blocks. Bands are measured over
the whole render (Welch, 8192-point Hann frames at the render's rate), each band's energy the sum of
the bins between its edges (centre / sqrt 2 to centre x sqrt 2); bands more than 40 dB below the
loudest band of the earlier render are left out (shown as "."), where a fraction of a dB means
nothing. Both builds need quillmark-demo and quillmark-render.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from output_difference import read_float_wav  # noqa: E402

CENTRES = [63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]
SPAN_DB = 40.0
NAMES = ["Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"]


def band_levels(x, rate):
    frequencies, power = scipy.signal.welch(x, fs=rate, window="hann", nperseg=8192, axis=0)
    power = power.sum(axis=1) if power.ndim > 1 else power
    levels = []
    for centre in CENTRES:
        low, high = centre / math.sqrt(2.0), centre * math.sqrt(2.0)
        energy = float(power[(frequencies >= low) & (frequencies < high)].sum())
        levels.append(10.0 * math.log10(energy) if energy > 0.0 and high < rate / 2 else -math.inf)
    return levels


def render(build, source, out, options):
    subprocess.run([os.path.join(build, "tools", "render", "quillmark-render"), source, out] + options,
                   check=True, capture_output=True)
    return read_float_wav(out).reshape(-1, 2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--drive", type=float, default=0.0)
    parser.add_argument("--sounds", default="1,2,3")
    parser.add_argument("--phrases", default="guitar,lead,bass")
    parser.add_argument("--rates", default="44100,48000,96000")
    args = parser.parse_args()

    worst = 0.0
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(args.before, "tools", "demo", "quillmark-demo"), "--all", work],
                       check=True, capture_output=True)
        print("after minus before, dB, octave bands %s Hz; Drive %g" % (" ".join(str(c) for c in CENTRES), args.drive))
        for sound in [int(s) for s in args.sounds.split(",")]:
            for phrase in args.phrases.split(","):
                for rate in [int(r) for r in args.rates.split(",")]:
                    options = ["--rate", str(rate), "--channels", "2", "--set", "Sound=%d" % sound,
                               "--set", "Drive=%g" % args.drive]
                    source = os.path.join(work, phrase + ".wav")
                    before = band_levels(render(args.before, source, os.path.join(work, "b.wav"), options), rate)
                    after = band_levels(render(args.after, source, os.path.join(work, "a.wav"), options), rate)
                    floor = max(before) - SPAN_DB
                    cells, furthest = [], 0.0
                    for b, a in zip(before, after):
                        if b < floor or not math.isfinite(a):
                            cells.append("    .")
                            continue
                        cells.append("%+5.2f" % (a - b))
                        furthest = max(furthest, abs(a - b))
                    worst = max(worst, abs(furthest))
                    print("%-6s %-7s %6d  %s   furthest %.2f" % (NAMES[sound], phrase, rate, " ".join(cells), furthest),
                          flush=True)
    print("furthest of all: %.2f dB" % worst)


if __name__ == "__main__":
    sys.exit(main())
