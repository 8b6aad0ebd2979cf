#!/usr/bin/python3
"""How far a change moved the sound: renders a fixed set with two builds' render tools and prints,
per render, the largest sample difference and the difference's RMS in dB against the earlier
render's RMS, then the worst of each. For changes that should leave the sound as it was to within
numerical noise (a cheaper form of the same arithmetic), where output_hashes.sh can only say "not
bit for bit".

  /usr/bin/python3 tools/measure/output_difference.py BEFORE_BUILD AFTER_BUILD [--quick]

The set: every Sound at Drive 10, 30 and 50 with every stage on and Mix 80 % at 48 kHz, stereo, in
512-sample blocks; every factory preset on the guitar phrase (--quick: the Sounds only). Both
builds need quillmark-demo, quillmark-render and the presets built.
"""
import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

ALL_ON = ["--set", "Up=50", "--set", "Down=50", "--set", "Fat=50", "--set", "Body=-12", "--set", "Amp=1",
          "--set", "Tone=30", "--set", "Wah=70", "--set", "Gate=40", "--set", "Mix=80"]


def read_float_wav(path):
    """The samples of a 32-bit float WAV as written by quillmark-render, interleaved."""
    with open(path, "rb") as f:
        data = f.read()
    position = 12
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        if chunk == b"data":
            return np.frombuffer(data[position + 8:position + 8 + size], dtype="<f4").astype(np.float64)
        position += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)


def decibels(ratio):
    return 20.0 * math.log10(ratio) if ratio > 0.0 else -math.inf


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(args.before, "tools", "demo", "quillmark-demo"), "--all", work],
                       check=True, capture_output=True)
        guitar = os.path.join(work, "guitar.wav")
        cases = [("Sound=%d Drive=%d all on" % (sound, drive),
                  ["--rate", "48000", "--channels", "2", "--set", "Sound=%d" % sound, "--set", "Drive=%d" % drive]
                  + ALL_ON)
                 for sound in range(6) for drive in (10, 30, 50)]
        if not args.quick:
            presets = sorted(p for p in os.listdir(os.path.join(args.before, "presets")) if p.endswith(".qmk"))
            cases += [(p[:-4], ["--preset", os.path.join(args.before, "presets", p), "--channels", "2"])
                      for p in presets]

        worst_peak, worst_rms = -math.inf, -math.inf
        for name, options in cases:
            outputs = []
            for build, label in ((args.before, "before"), (args.after, "after")):
                out = os.path.join(work, label + ".wav")
                subprocess.run([os.path.join(build, "tools", "render", "quillmark-render"), guitar, out] + options,
                               check=True, capture_output=True)
                outputs.append(read_float_wav(out))
            before, after = outputs
            rms = math.sqrt(float(np.mean(before ** 2)))
            difference = after - before
            peak_db = decibels(float(np.max(np.abs(difference))) / rms) if rms > 0 else -math.inf
            rms_db = decibels(math.sqrt(float(np.mean(difference ** 2))) / rms) if rms > 0 else -math.inf
            worst_peak, worst_rms = max(worst_peak, peak_db), max(worst_rms, rms_db)
            print("%-40s largest difference %7.1f dB, difference RMS %7.1f dB (re the render's RMS)"
                  % (name, peak_db, rms_db), flush=True)
        print("worst: largest difference %.1f dB, difference RMS %.1f dB, over %d renders"
              % (worst_peak, worst_rms, len(cases)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
