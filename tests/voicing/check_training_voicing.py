#!/usr/bin/python3
"""Holds the training scripts' copy of the drive core's mappings (training/voicing.py, over the
same resources/data/drive_voicing.json) to the drive core itself: for every network sound across
the Drive range, the conditioning, input gain, drive excess, tanh-stage boost, level and clip
ceiling, the post filters' coefficients, and the pedal networks' model rates, must agree within
float rounding.

  check_training_voicing.py PATH_TO_QUILLMARK_DRIVE_SETTINGS
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "training"))
import voicing  # noqa: E402 (found through the path above)


def close(a, b, tolerance):
    return abs(a - b) <= tolerance * max(1.0, abs(a), abs(b))


def main():
    lines = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.splitlines()
    failures, settings, filters, rates = [], 0, 0, 0
    for line in lines:
        kind, *fields = line.split()
        if kind == "settings":
            model, values = int(fields[0]), [float(v) for v in fields[1:]]
            drive, position, conditioning, gain, excess, boost, level, ceiling = values
            # The knob position as the plug-in's parameter gives it, and from Drive as training has it.
            expected = voicing.drive_settings(model, drive, position)
            names = ("conditioning", "input gain", "excess dB", "boost dB")
            for name, got, want in zip(names, (conditioning, gain, excess, boost), expected):
                if not close(got, want, 2e-5):
                    failures.append("model %d Drive %g: %s %r in the core, %r in training" % (model, drive, name, got, want))
            if not close(position, voicing.normalised_drive(drive), 1e-5):
                failures.append("Drive %g: knob at %r in the plug-in, %r in training" % (drive, position, voicing.normalised_drive(drive)))
            if not close(level, voicing.level_db(model, drive), 1e-5):
                failures.append("model %d Drive %g: level %r, %r in training" % (model, drive, level, voicing.level_db(model, drive)))
            want = voicing.CEILING[model] if model in voicing.PEDALS else 0.0
            if not close(ceiling, want, 1e-7):
                failures.append("model %d: clip ceiling %r in the core, %r in training" % (model, ceiling, want))
            settings += 1
        elif kind == "postfilter":
            model, rate, coefficients = int(fields[0]), float(fields[1]), [float(v) for v in fields[2:]]
            if model not in voicing.POST_FILTERS:
                failures.append("model %d has a post filter the training scripts do not know" % model)
                continue
            b, a = voicing.shelf(*voicing.POST_FILTERS[model], rate=rate)
            for got, want in zip(coefficients, b + a[1:]):
                if not close(got, want, 1e-12):
                    failures.append("model %d at %g Hz: post filter %r in the core, %r in training" % (model, rate, coefficients, b + a[1:]))
                    break
            filters += 1
        elif kind == "modelrate":
            model, rate = int(fields[0]), float(fields[1])
            if rate != voicing.MODEL_RATES[model]:
                failures.append("model %d runs at %r Hz in the core, %r in training" % (model, rate, voicing.MODEL_RATES[model]))
            rates += 1
    expected_filters = 2 * len(voicing.POST_FILTERS)
    if settings != 5 * 121 or filters != expected_filters or rates != len(voicing.PEDALS):
        failures.append("read %d settings, %d post filters and %d model rates, expected %d, %d and %d" % (
            settings, filters, rates, 5 * 121, expected_filters, len(voicing.PEDALS)))
    for failure in failures[:20]:
        print(failure)
    print("%d settings and %d post filters compared, %d disagree" % (settings, filters, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
