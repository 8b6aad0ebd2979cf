#!/usr/bin/python3
"""How much a pedal network folds back, measured on the network itself before it ships: the steady
tone of build/tools/aliasing/quillmark-aliasing (1244.5 Hz at 0.3 peak, 1 s analysed after 2.5 s)
through the drive core's input stage at what a Drive gives (conditioning, attenuation, drive excess
into the 0.6 knee), run through the network at its own rate, brought to each host rate as the
model-rate resampler does (a band-limiting resampler, so that what lies above the host's Nyquist is
gone) and analysed as AliasingAnalysis does (energy off the harmonics and half-harmonics against the
whole, the DC band left out; harmonic levels against the fundamental).

  /usr/bin/python3 training/foldback.py --model 1 [--weights training/runs/<run>] [--data training/data88]
                                        [--drives 10,30,50] [--rates 44100,48000,96000] [--reference]

Two stages per row: "network" (the network and the resamplers: the C++ tool's `resampled` stage,
but fed through the knee as the core feeds it) and "core" (then the core's output clip,
ceiling tanh(y clip gain / ceiling), run at four times the host rate and band-limited as the core's
anti-aliased clip keeps it: close to the tool's `core` stage). The model rate is that of the data
the network was trained on (--data's manifest; 88.2 kHz data come from quillmark-traindata --rate).

--reference also renders the reference circuit at 88.2 kHz on the same input (quillmark-reference
--rate 88200) and prints, per Drive, the network's harmonics below 10 kHz against the reference's
(dB, each relative to its own fundamental), the bar being within 1 dB.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal

import voicing

BASE_RATE = 44100  # the references' and the data's base rate (qmnet.BASE_RATE; torch stays out of the analysis)

FREQUENCY, PEAK = 1244.5, 0.3
SETTLE, SECONDS = 2.5, 1.0
HARMONICS = 10
# Band of the network's input: the host's signal after the core's anti-aliased knee and the
# model-rate resampler keeps little above this share of the lower of the two rates.
INPUT_BAND = 0.45
OUTPUT_CLIP_OVERSAMPLING = 4
HERE = os.path.dirname(os.path.abspath(__file__))


def knee_tone(model, drive, rate, seconds, band_hz):
    """The network's input at `rate` for a Drive, harmonics below band_hz: (samples, conditioning,
    excess dB)."""
    conditioning, gain, excess, _ = voicing.drive_settings(model, drive)
    excess_gain = 10 ** (excess / 20.0)
    knee, width = voicing.EXCESS_KNEE, voicing.EXCESS_KNEE_WIDTH
    phase = 2 * np.pi * np.arange(4096) / 4096
    v = PEAK * gain * excess_gain * np.sin(phase)
    if excess > 0:
        m = np.abs(v)
        v = np.where(m > knee, np.sign(v) * (knee + width * np.tanh((m - knee) / width)), v)
    spectrum = np.fft.rfft(v) / 4096 * 2  # complex amplitude of each harmonic
    t = np.arange(int(round(seconds * rate))) / rate
    x = np.zeros_like(t)
    for h in range(1, len(spectrum)):
        if h * FREQUENCY >= band_hz:
            break
        x += np.real(spectrum[h] * np.exp(2j * np.pi * h * FREQUENCY * t))
    return x.astype(np.float32), conditioning, excess


def resample(x, source, target):
    if source == target:
        return np.asarray(x, dtype=np.float64)
    g = math.gcd(int(source), int(target))
    return scipy.signal.resample_poly(np.asarray(x, dtype=np.float64), int(target) // g, int(source) // g,
                                      window=("kaiser", 12.0))


def output_clip(model, y, excess, rate):
    """The core's output clip while the drive excess runs (its knee is already in the input)."""
    if excess <= 0:
        return y
    ceiling = voicing.CEILING[model]
    clip_gain = 10 ** (excess / 2.0 / 20.0)
    fast = resample(y, rate, rate * OUTPUT_CLIP_OVERSAMPLING)
    fast = ceiling * np.tanh(fast * clip_gain / ceiling)
    return resample(fast, rate * OUTPUT_CLIP_OVERSAMPLING, rate)


def analyse(x, rate, fundamental=FREQUENCY):
    """(alias ratio dB, harmonic levels dB re the fundamental) as AliasingAnalysis.cpp computes them."""
    x = np.asarray(x, dtype=np.float64)
    x = x - x.mean()
    n = len(x)
    size = 1 << (n - 1).bit_length()
    step = 2 * np.pi / (n - 1)
    i = np.arange(n) * step
    w = 0.35875 - 0.48829 * np.cos(i) + 0.14128 * np.cos(2 * i) - 0.01168 * np.cos(3 * i)
    power = np.abs(np.fft.rfft(w * x, size)) ** 2
    bin_hz = rate / size
    half_width = 5.0 / (n / rate)

    def band(hz):
        low = max(0.0, math.ceil((hz - half_width) / bin_hz))
        high = min(len(power) - 1.0, math.floor((hz + half_width) / bin_hz))
        return int(low), int(high)

    on = np.zeros(len(power), dtype=bool)
    k = 0
    while k * fundamental / 2 - half_width <= rate / 2:
        a, b = band(k * fundamental / 2)
        if b >= a:
            on[a:b + 1] = True
        k += 1
    _, dc_last = band(0.0)
    weight = np.full(len(power), 2.0)
    weight[-1] = 1.0
    weighted = (weight * power)[dc_last + 1:]
    total, off = weighted.sum(), weighted[~on[dc_last + 1:]].sum()
    alias = 10 * np.log10(off / total) if off > 0 else -np.inf

    def around(hz):
        a, b = band(hz)
        return power[a:b + 1].sum()

    fundamental_energy = around(fundamental)
    levels = [10 * np.log10(around(h * fundamental) / fundamental_energy)
              if h * fundamental + half_width < rate / 2 else np.nan for h in range(1, HARMONICS + 1)]
    return alias, np.array(levels)


def settled(y, rate):
    a = int(round(SETTLE * rate))
    return y[a:a + int(round(SECONDS * rate))]


def run_network(net, x, conditioning):
    import qmnet
    inputs = np.stack([x, np.full_like(x, conditioning)], axis=1)
    return qmnet.run_network(net, inputs[None])[0].astype(np.float64)


def measure(model, net, model_rate, drives, rates):
    """Rows per Drive: {host rate: (network alias dB, core alias dB, network harmonics)}."""
    results = {}
    for drive in drives:
        row = {}
        for rate in rates:
            # The input's band follows the lower of the two rates, as the core's chain keeps it.
            x, conditioning, excess = knee_tone(model, drive, model_rate, SETTLE + SECONDS + 0.1,
                                                INPUT_BAND * min(rate, model_rate))
            y = resample(run_network(net, x, conditioning), model_rate, rate)
            network_alias, levels = analyse(settled(y, rate), rate)
            core_alias, _ = analyse(settled(output_clip(model, y, excess, rate), rate), rate)
            row[rate] = (network_alias, core_alias, levels)
        results[drive] = (conditioning, excess, row)
    return results


def reference_harmonics(model, drive, build):
    """Harmonic levels of the reference circuit at 88.2 kHz on the Drive's input (44.1 kHz in)."""
    x, conditioning, _ = knee_tone(model, drive, BASE_RATE, SETTLE + SECONDS + 0.1, INPUT_BAND * BASE_RATE)
    tool = os.path.join(build, "tools", "reference", "quillmark-reference")
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "in.f32"), os.path.join(folder, "out.f32")
        x.astype("<f4").tofile(source)
        subprocess.run([tool, "--rate", "88200", str(model), "%g" % conditioning, source, target], check=True)
        y = np.fromfile(target, dtype="<f4")
    return analyse(settled(y, 2 * BASE_RATE), 2 * BASE_RATE)[1]


def main():
    import torch
    import qmnet
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", type=int, default=1, choices=voicing.PEDALS)
    parser.add_argument("--weights", default=qmnet.MODELS_DIR, help="folder holding model<m>.f32")
    parser.add_argument("--data", default=os.path.join(qmnet.HERE, "data"),
                        help="the network's training data, whose manifest gives the model rate")
    parser.add_argument("--model-rate", type=int, default=None, help="instead of the data's rate")
    parser.add_argument("--drives", default="10,30,50")
    parser.add_argument("--rates", default="44100,48000,96000")
    parser.add_argument("--reference", action="store_true", help="harmonics against the reference circuit")
    parser.add_argument("--build", default=os.environ.get("QUILLMARK_BUILD_DIR",
                                                          os.path.join(HERE, "..", "build")))
    args = parser.parse_args()
    torch.set_num_threads(1)

    model_rate = args.model_rate or qmnet.data_rate(args.data, args.model)
    drives = [float(d) for d in args.drives.split(",")]
    rates = [int(r) for r in args.rates.split(",")]
    net = qmnet.load_network(args.model, os.path.join(args.weights, "model%d.f32" % args.model))
    results = measure(args.model, net, model_rate, drives, rates)

    print("model %d, %s, network at %d Hz: alias ratio dB, network / core, per host rate" % (
        args.model, args.weights, model_rate))
    print("Drive  cond  excess  " + "  ".join("%15d" % r for r in rates))
    for drive, (conditioning, excess, row) in results.items():
        print("%5g  %4.2f  %5.1f   " % (drive, conditioning, excess) +
              "  ".join("%6.1f / %6.1f" % row[r][:2] for r in rates))
    if args.reference:
        limit = int(10000 // FREQUENCY)
        print("harmonics 2..%d below 10 kHz, network minus reference (dB re each one's fundamental), at %d Hz:"
              % (limit, rates[0]))
        for drive, (_, _, row) in results.items():
            reference = reference_harmonics(args.model, drive, args.build)[1:limit]
            difference = row[rates[0]][2][1:limit] - reference
            loud = reference > -40.0
            print("Drive %5g: %s   worst %+.2f, of those within 40 dB of the fundamental %+.2f" % (
                drive, " ".join("%+6.2f" % d for d in difference), difference[np.nanargmax(np.abs(difference))],
                difference[loud][np.nanargmax(np.abs(difference[loud]))] if loud.any() else np.nan))
            print("   reference: %s" % " ".join("%6.1f" % r for r in reference))
    return 0


if __name__ == "__main__":
    sys.exit(main())
