#!/usr/bin/python3
"""Predicts, from the reference pedals alone, how loud each pedal sound is at the drive core's
output across the Drive range (demo phrase, no other stage), and proposes the reference output
levels that keep each sound flat across Drive and the five sounds together at Drive 20.

  /usr/bin/python3 training/level_match.py [--build build-h5] [--apply]

The drive core's steps are reproduced here for a fixed Drive: the input stage (attenuation,
drive excess into the 0.6 knee, or the tanh stage of models 4-5), the reference pedal in place of
the network, the output clips, the post filter and the output level table. The networks learn
the references, so this is the level the plug-in will have. The proposal is per model a level in
dB at each conditioning value 0, 0.25, 0.5, 0.75, 1 (interpolated between them; models 4-5: one
level), to be written into tools/reference/ReferenceModel.cpp (--apply prints the C++ table).
Confirm with the render tool once the networks are trained.
"""
import argparse
import functools
import hashlib
import math
import os
import subprocess
import sys
import wave

import numpy as np
from scipy.signal import lfilter

import qmnet

# The drive core's own numbers and mappings (resources/data/drive_voicing.json).
from voicing import CEILING, DRIVES, EXCESS_KNEE, EXCESS_KNEE_WIDTH, POST_FILTERS, SYNTH_LIMIT_KNEE, SYNTH_LIMIT_WIDTH, \
    SYNTH_MAKE_UP, SYNTH_TANH_CEILING, level_db, shelf
from voicing import drive_settings as settings


def read_wav(path):
    with wave.open(path) as w:
        raw = w.readframes(w.getnframes())
        width, channels = w.getsampwidth(), w.getnchannels()
    if width == 3:
        b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3)
        v = (b[:, 0].astype(np.int32) | (b[:, 1].astype(np.int32) << 8) | (b[:, 2].astype(np.int32) << 16))
        v = np.where(v >= 1 << 23, v - (1 << 24), v) / float(1 << 23)
    else:
        v = np.frombuffer(raw, dtype="<i2") / 32768.0
    return v.reshape(-1, channels).mean(axis=1).astype(np.float32)


@functools.lru_cache(maxsize=None)
def tool_digest(tool):
    """A short hash of the reference tool itself (read once per run): renders cached from an older
    build of the references must not be reused once a circuit or its filters change."""
    with open(tool, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()[:8]


def render(tool, model, cond, x, cache):
    key = os.path.join(cache, "m%d_c%.6f_%08x_%s.f32" % (model, cond, int(hashlib.sha1(x.tobytes()).hexdigest()[:8], 16),
                                                          tool_digest(tool)))
    if not os.path.exists(key):
        source = key + ".in"
        x.astype("<f4").tofile(source)
        subprocess.run([tool, "--unlevelled", str(model), "%.6f" % cond, source, key], check=True)
        os.remove(source)
    return np.fromfile(key, dtype="<f4").astype(np.float64)


def core_output(model, drive, reference_output, level_db):
    cond, gain, excess, boost = settings(model, drive)
    y = reference_output * 10 ** (level_db / 20.0)
    if boost > 0:
        y = SYNTH_TANH_CEILING * np.tanh(y * 10 ** (SYNTH_MAKE_UP * boost / 20.0) / SYNTH_TANH_CEILING)
    if excess > 0:
        ceiling = CEILING[model]
        y = ceiling * np.tanh(y * 10 ** (excess / 2 / 20.0) / ceiling)
    if model in POST_FILTERS:
        b, a = shelf(*POST_FILTERS[model])
        y = lfilter(b, a, y)
    y = y * 10 ** (level_db(model, drive) / 20.0)
    if model >= 4:
        big = np.abs(y) > SYNTH_LIMIT_KNEE
        y[big] = np.sign(y[big]) * (SYNTH_LIMIT_KNEE +
                                    SYNTH_LIMIT_WIDTH * np.tanh((np.abs(y[big]) - SYNTH_LIMIT_KNEE) / SYNTH_LIMIT_WIDTH))
    return y


def rms_db(y):
    return 10 * math.log10(np.mean(y ** 2) + 1e-20)


def level_curve(levels, cond, model):
    if model >= 4:
        return levels[0]
    return float(np.interp(cond, qmnet.CONDITIONING, levels))


def deviations(model, rows, levels, target):
    return np.array([rms_db(core_output(model, drive, ref, level_curve(levels, cond, model))) - target
                     for drive, cond, ref in rows])


def fit_levels(model, rows, target):
    """Levels (dB) at the five conditioning values that keep the sound nearest the target across
    Drive: the worst deviation first, then the mean square, by coordinate search from a start that
    levels each conditioning value's own Drive points."""
    count = 1 if model >= 4 else 5
    raw = deviations(model, rows, [0.0] * 5, target)
    conds = np.array([cond for _, cond, _ in rows])
    levels = []
    for k, c in enumerate(qmnet.CONDITIONING):
        near = np.abs(conds - c) <= 0.125 if model <= 3 else np.ones_like(conds, dtype=bool)
        levels.append(-float(np.mean(raw[near])) if near.any() else 0.0)
    if model >= 4:
        levels = [levels[0]] * 5

    def cost(values):
        d = deviations(model, rows, values, target)
        return float(np.max(np.abs(d)) ** 2 + 0.25 * np.mean(d ** 2))
    best = cost(levels)
    step = 4.0
    while step >= 0.125:
        improved = False
        for i in range(count):
            for sign in (1, -1):
                trial = list(levels)
                trial[i] += sign * step
                if model >= 4:
                    trial = [trial[0]] * 5
                c = cost(trial)
                if c < best:
                    best, levels, improved = c, trial, True
        if not improved:
            step /= 2
    return [round(v * 4) / 4 for v in levels]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(qmnet.HERE, "..", "build"))
    parser.add_argument("--models", default="1,2,3,4,5")
    parser.add_argument("--target", type=float, default=13.5, help="common level, dB re the demo input")
    args = parser.parse_args()
    tool = os.path.join(args.build, "tools", "reference", "quillmark-reference")
    demo_tool = os.path.join(args.build, "tools", "demo", "quillmark-demo")
    cache = os.path.join(qmnet.HERE, "runs", "levels")
    os.makedirs(cache, exist_ok=True)
    demo_path = os.path.join(cache, "demo.wav")
    subprocess.run([demo_tool, demo_path], check=True)
    demo = read_wav(demo_path)
    input_db = rms_db(demo.astype(np.float64))
    print("demo input RMS %.2f dBFS; target at the core output %+.1f dB re the input" % (input_db, args.target), flush=True)

    table = []
    for model in [int(m) for m in args.models.split(",")]:
        rows = []
        for drive in DRIVES:
            cond, gain, excess, boost = settings(model, drive)
            x = demo * np.float32(gain)
            if excess > 0:
                x = x * np.float32(10 ** (excess / 20.0))
                m = np.abs(x) > EXCESS_KNEE
                x[m] = np.sign(x[m]) * (EXCESS_KNEE + EXCESS_KNEE_WIDTH *
                                        np.tanh((np.abs(x[m]) - EXCESS_KNEE) / EXCESS_KNEE_WIDTH))
            if boost > 0:
                x = 0.5 * np.tanh(2 * x * np.float32(10 ** (boost / 20.0)))
            ref = render(tool, model, cond if model <= 3 else 0.0, x.astype(np.float32), cache)
            rows.append((drive, cond, ref))
        levels = fit_levels(model, rows, args.target + input_db)
        raw = deviations(model, rows, [0.0] * 5, args.target + input_db)
        fitted = deviations(model, rows, levels, args.target + input_db)
        print("model %d: levels %s dB" % (model, ", ".join("%.2f" % v for v in levels)))
        print("  Drive  cond   unlevelled  levelled (dB re target)")
        for (drive, cond, _), r, f in zip(rows, raw, fitted):
            print("  %5.1f  %.3f  %+7.2f  %+6.2f" % (drive, cond, r, f))
        print("  spread %.2f dB, worst %+.2f dB, at Drive 20 %+.2f dB" % (
            fitted.max() - fitted.min(), fitted[np.argmax(np.abs(fitted))], fitted[DRIVES.index(20.0)]), flush=True)
        table.append("    {%s}, // model %d" % (", ".join("%.2f" % v for v in levels), model))
    print("outputLevels for tools/reference/ReferenceModel.cpp:")
    print("\n".join(table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
