#!/usr/bin/python3
"""How precisely a network has to place each edge in time: the pre-emphasised ESR of every held-out
reference target against itself delayed by a fraction of a sample (an exact band-limited delay, a
phase ramp over the whole signal's spectrum). A network whose edges are all late by that much, and
otherwise perfect, scores this figure.

  /usr/bin/python3 training/edge_timing.py [--models 1,2,3] [--delays 0.05,0.1,0.2,0.3,0.5]
"""
import argparse
import os
import sys

import numpy as np

import qmnet


def delayed_esr(target, delays):
    """ESR of `target` delayed by each of `delays` (in samples) against `target` itself."""
    spectrum = np.fft.rfft(target)
    frequencies = np.fft.rfftfreq(len(target))
    return [qmnet.esr_numpy(np.fft.irfft(spectrum * np.exp(-2j * np.pi * frequencies * delay), len(target)), target)
            for delay in delays]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--models", default="1,2,3")
    parser.add_argument("--data", default=os.path.join(qmnet.HERE, "data"))
    parser.add_argument("--delays", default="0.05,0.1,0.2,0.3,0.5", help="in samples at 44.1 kHz")
    args = parser.parse_args()
    delays = [float(d) for d in args.delays.split(",")]

    print("| model | c | " + " | ".join("%g sample" % d for d in delays) + " |")
    print("|" + "---|" * (len(delays) + 2))
    for model in [int(m) for m in args.models.split(",")]:
        for k, c in enumerate(qmnet.CONDITIONING):
            path = os.path.join(args.data, "model%d" % model, "test_c%d_target.f32" % k)
            target = np.fromfile(path, dtype="<f4").astype(np.float64)
            print("| %d | %g | %s |" % (model, c, " | ".join("%.4f" % e for e in delayed_esr(target, delays))),
                  flush=True)


if __name__ == "__main__":
    sys.exit(main())
