#!/usr/bin/python3
"""Pre-emphasised ESR of each pedal network against its reference on the held-out performances,
per model and conditioning value (for models 4-5, per Drive input setting of the same five values).

  /usr/bin/python3 training/evaluate.py [--models 1,2,3,4,5] [--weights resources/models]

Models 4-5 are measured as the plug-in runs them (LSTM and spectral shaper); the LSTM alone is
shown beside them, with the mean octave-band error (dB) of both, which the shaper should lower.
Writes the table to runs/evaluation.md as well.
"""
import argparse
import os
import sys

import numpy as np
import torch

import qmnet
import shaper


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--models", default="1,2,3,4,5")
    parser.add_argument("--data", default=os.path.join(qmnet.HERE, "data"))
    parser.add_argument("--weights", default=qmnet.MODELS_DIR)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=None, help="use only the first seconds of each file")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)

    header = "| model | " + " | ".join("c=%g" % c for c in qmnet.CONDITIONING) + " | worst | band error dB |"
    lines = [header, "|" + "---|" * (len(qmnet.CONDITIONING) + 3)]
    print(header)
    for model in [int(m) for m in args.models.split(",")]:
        net = qmnet.load_network(model, os.path.join(args.weights, "model%d.f32" % model))
        pairs = qmnet.load_split(args.data, model, "test", args.seconds)
        inputs = np.stack([i for i, _ in pairs])
        outputs = qmnet.run_network(net, inputs)
        rows = []
        if model <= 3:
            rows.append(("%d" % model, [qmnet.esr_numpy(o, t) for o, (_, t) in zip(outputs, pairs)], None))
        else:
            shaper_file = shaper.shaper_path(model, args.weights)
            if not os.path.exists(shaper_file):  # a run without its shaper yet: the shipped one
                shaper_file = shaper.shaper_path(model)
            shaper_net = shaper.load_shaper(shaper_file)
            shaped = [shaper.apply(shaper_net, o.astype(np.float64), i[:, 0], i[:, 1], i[:, 2], i[:, 3])
                      for o, (i, _) in zip(outputs, pairs)]
            targets = [t for _, t in pairs]
            rows.append(("%d (LSTM + shaper)" % model, [qmnet.esr_numpy(o, t) for o, t in zip(shaped, targets)],
                         np.mean([shaper.band_error_db(o, t) for o, t in zip(shaped, targets)])))
            rows.append(("%d (LSTM alone)" % model, [qmnet.esr_numpy(o, t) for o, t in zip(outputs, targets)],
                         np.mean([shaper.band_error_db(o, t) for o, t in zip(outputs, targets)])))
        for name, esrs, band_error in rows:
            line = "| %s | %s | %.4f | %s |" % (name, " | ".join("%.4f" % e for e in esrs), max(esrs),
                                                "%.2f" % band_error if band_error is not None else "")
            print(line, flush=True)
            lines.append(line)
    os.makedirs(os.path.join(qmnet.HERE, "runs"), exist_ok=True)
    with open(os.path.join(qmnet.HERE, "runs", "evaluation.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
