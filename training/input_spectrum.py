#!/usr/bin/python3
"""How bright the networks' held-out inputs are: per held-out set and model, the long-term spectrum
of the input files (`<split>_c<k>_input.f32`, the signal after the drive core's input stage), as
figures to hold against published spectra of electric guitar and bass direct-input recordings:

- the spectral centroid (Hz, weighted by power);
- the share of the energy between 100 Hz and 2 kHz (%);
- the level above 4 kHz relative to the whole (dB);
- the octave-band levels 63 Hz to 16 kHz relative to the whole (dB, bandlevels.py's bands).

  /usr/bin/python3 training/input_spectrum.py [--data training/data] [--splits test,test2]
                                              [--models 1,2,3,4,5]

Two rows per model and set: "synthesis", the settings at which the input stage is a plain gain
(models 1-3 at c = 0 to 0.75, models 4-5 at c = 0 to 0.5: tools/traindata/DriveInput.h), so the
spectrum is the string synthesis's own; and "all settings", with the drive settings' soft knee or
tanh stage as well. Each file weighs the same (its spectrum is normalised to its own energy), so a
quiet setting counts as much as a loud one.
"""
import argparse
import os
import sys

import numpy as np

import bandlevels

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = bandlevels.SAMPLE_RATE
CONDITIONING_COUNT = 5
CORE_BAND_HZ = (100.0, 2000.0)  # where a DI guitar holds most of its energy
TOP_BAND_HZ = 4000.0            # from the pickup resonance up


def synthesis_settings(model):
    """Conditioning indices whose input stage is a plain gain (no knee, no tanh)."""
    return range(4) if model <= 3 else range(3)


def power_spectrum(x):
    """(frequencies Hz, power) of a whole signal, normalised to sum to 1 (zeros if silent)."""
    x = np.asarray(x, dtype=np.float64)
    power = np.abs(np.fft.rfft(x)) ** 2
    total = power.sum()
    return np.fft.rfftfreq(len(x), 1.0 / RATE), (power / total if total > 0 else power)


def figures(frequencies, power):
    """The figures above from one power spectrum (any scale)."""
    total = power.sum()
    centroid = float((frequencies * power).sum() / total)
    core = (frequencies >= CORE_BAND_HZ[0]) & (frequencies < CORE_BAND_HZ[1])
    with np.errstate(divide="ignore"):
        top_db = float(10.0 * np.log10(power[frequencies >= TOP_BAND_HZ].sum() / total))
        bands = [float(10.0 * np.log10(e / total)) for e in octave_energies(frequencies, power)]
    return {"centroid": centroid, "core": float(power[core].sum() / total), "top": top_db, "bands": bands}


def octave_energies(frequencies, power):
    out = []
    for centre in bandlevels.CENTRES_HZ:
        low, high = centre / np.sqrt(2.0), centre * np.sqrt(2.0)
        if centre == bandlevels.CENTRES_HZ[-1]:
            high = np.inf
        out.append(power[(frequencies >= low) & (frequencies < high)].sum())
    return out


def pooled(files):
    """Figures of the summed, per-file normalised spectra of the files present (None if none)."""
    signals = [np.fromfile(f, dtype="<f4") for f in files if os.path.exists(f)]
    if not signals:
        return None
    length = min(len(x) for x in signals)  # one split's files share a length; one grid regardless
    spectra = [power_spectrum(x[:length]) for x in signals]
    return figures(spectra[0][0], sum(p for _, p in spectra))


def rows(data_dir, models, splits):
    """(split, model, which, figures) for every set and model present."""
    out = []
    for split in splits:
        for model in models:
            stem = os.path.join(data_dir, "model%d" % model, split + "_c%d_input.f32")
            for which, settings in (("synthesis", synthesis_settings(model)),
                                    ("all settings", range(CONDITIONING_COUNT))):
                result = pooled([stem % k for k in settings])
                if result is not None:
                    out.append((split, model, which, result))
    return out


def table(found):
    names = bandlevels.band_names()
    lines = ["| set | model | files | centroid Hz | 100 Hz-2 kHz | above 4 kHz dB | %s |" %
             " | ".join(names), "|" + "---|" * (6 + len(names))]
    for split, model, which, f in found:
        lines.append("| %s | %d | %s | %.0f | %.1f %% | %.1f | %s |" % (
            split, model, which, f["centroid"], 100.0 * f["core"], f["top"],
            " | ".join("%.1f" % b for b in f["bands"])))
    return lines


def summary(found):
    """Per set, the range over models of the synthesis rows' three main figures."""
    lines = []
    for split in dict.fromkeys(s for s, _, _, _ in found):
        chosen = [f for s, _, which, f in found if s == split and which == "synthesis"]
        if not chosen:
            continue
        span = lambda key, scale=1.0: (min(f[key] for f in chosen) * scale, max(f[key] for f in chosen) * scale)
        lines.append("%s: centroid %.0f-%.0f Hz, 100 Hz-2 kHz %.1f-%.1f %%, above 4 kHz %.1f to %.1f dB" % (
            (split,) + span("centroid") + span("core", 100.0) + span("top")))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", default=os.path.join(HERE, "data"))
    parser.add_argument("--splits", default="test,test2")
    parser.add_argument("--models", default="1,2,3,4,5")
    args = parser.parse_args()
    found = rows(args.data, [int(m) for m in args.models.split(",")], args.splits.split(","))
    if not found:
        print("no input files under %s" % args.data, file=sys.stderr)
        return 1
    print("\n".join(table(found) + [""] + summary(found)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
