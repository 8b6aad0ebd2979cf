#!/usr/bin/python3
"""Each pedal network against its reference on the held-out performances, per model and
conditioning value (for models 4-5, per Drive input setting of the same five values):

- the pre-emphasised ESR;
- the octave-band level of the network against the reference (bandlevels.py): the judged band
  furthest off, in dB with its sign and band, and whether every judged band is within +-1 dB.

  /usr/bin/python3 training/evaluate.py [--models 1,2,3,4,5] [--weights resources/models]

Both held-out sets are measured when present: "test" (waveguide phrases, the training data's
synthesis with other seeds) and "test2" (modal strings, a different synthesis: quillmark-traindata
--splits test2). Models 4-5 are measured as the plug-in runs them (LSTM and spectral shaper); the
LSTM alone is shown beside them, with the mean octave-band error (dB per frame) of both, which the
shaper should lower. Writes the tables to runs/evaluation.md as well.
"""
import argparse
import os
import sys

import numpy as np
import torch

import bandlevels
import qmnet
import shaper

SPLITS = [("test", "waveguide phrases"), ("test2", "modal strings, a different synthesis")]


def split_present(data_dir, model, split):
    return os.path.exists(os.path.join(data_dir, "model%d" % model, "%s_c0_target.f32" % split))


def measure(model, net, pairs, weights, step=1):
    """Rows (name, ESR per conditioning, mean band error dB or None, worst band per conditioning).
    A network that runs at a multiple of 44.1 kHz is judged on every step-th sample of its output
    against the same samples of its target, which are the 44.1 kHz target exactly
    (quillmark-traindata --rate), so that its figures and the 44.1 kHz networks' are on one scale."""
    inputs = np.stack([i for i, _ in pairs])
    outputs = qmnet.run_network(net, inputs)[:, ::step]
    targets = [t[::step] for _, t in pairs]
    if model <= 3:
        candidates = [("%d" % model, outputs, False)]
    else:
        shaper_file = shaper.shaper_path(model, weights)
        if not os.path.exists(shaper_file):  # a run without its shaper yet: the shipped one
            shaper_file = shaper.shaper_path(model)
        shaper_net = shaper.load_shaper(shaper_file)
        shaped = [shaper.apply(shaper_net, o.astype(np.float64), i[:, 0], i[:, 1], i[:, 2], i[:, 3])
                  for o, (i, _) in zip(outputs, pairs)]
        candidates = [("%d (LSTM + shaper)" % model, shaped, True), ("%d (LSTM alone)" % model, outputs, True)]
    rows = []
    for name, outs, frame_error in candidates:
        esrs = [qmnet.esr_numpy(o, t) for o, t in zip(outs, targets)]
        band_error = np.mean([shaper.band_error_db(o, t) for o, t in zip(outs, targets)]) if frame_error else None
        worst = [bandlevels.worst_band(o, t) for o, t in zip(outs, targets)]
        rows.append((name, esrs, band_error, worst))
    return rows


def table_lines(rows):
    """The ESR table and the octave-band table of one held-out set."""
    conditions = " | ".join("c=%g" % c for c in qmnet.CONDITIONING)
    esr = ["| model | %s | worst | band error dB |" % conditions, "|" + "---|" * (len(qmnet.CONDITIONING) + 3)]
    bands = ["| model | %s | worst | within +-%g dB |" % (conditions, bandlevels.TOLERANCE_DB),
             "|" + "---|" * (len(qmnet.CONDITIONING) + 3)]
    for name, esrs, band_error, worst in rows:
        esr.append("| %s | %s | %.4f | %s |" % (name, " | ".join("%.4f" % e for e in esrs), max(esrs),
                                               "%.2f" % band_error if band_error is not None else ""))
        deviations = [d for d, _ in worst]
        furthest = worst[int(np.nanargmax(np.abs(deviations)))] if not np.all(np.isnan(deviations)) else worst[0]
        bands.append("| %s | %s | %s | %s |" % (
            name, " | ".join(bandlevels.format_worst(d, c) for d, c in worst), bandlevels.format_worst(*furthest),
            "yes" if all(bandlevels.within_tolerance(d) for d in deviations) else "no"))
    return esr, bands


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--models", default="1,2,3,4,5")
    parser.add_argument("--data", default=os.path.join(qmnet.HERE, "data"),
                        help="held-out data; a network trained at 88.2 kHz is measured on data made at its rate")
    parser.add_argument("--weights", default=qmnet.MODELS_DIR)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=None, help="use only the first seconds of each file")
    parser.add_argument("--output", default=None, help="where the tables go as well (default runs/evaluation.md)")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)

    models = [int(m) for m in args.models.split(",")]
    results = {split: [] for split, _ in SPLITS}
    for model in models:
        net = qmnet.load_network(model, os.path.join(args.weights, "model%d.f32" % model))
        for split, _ in SPLITS:
            if split_present(args.data, model, split):
                pairs = qmnet.load_split(args.data, model, split, args.seconds)
                step = qmnet.data_rate(args.data, model) // qmnet.BASE_RATE
                results[split] += measure(model, net, pairs, args.weights, step)

    lines = []
    for split, what in SPLITS:
        if not results[split]:
            continue
        esr, bands = table_lines(results[split])
        lines += ["## Held-out set \"%s\" (%s)" % (split, what), "", "Pre-emphasised ESR:", ""] + esr
        lines += ["", "Octave bands 63 Hz to 16 kHz within %g dB of the reference's loudest: the band furthest "
                      "off (network minus reference, dB):" % bandlevels.SPAN_DB, ""] + bands + [""]
    print("\n".join(lines), flush=True)
    os.makedirs(os.path.join(qmnet.HERE, "runs"), exist_ok=True)
    with open(args.output or os.path.join(qmnet.HERE, "runs", "evaluation.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
