#!/usr/bin/python3
"""Ships trained weights and writes the parity data of the C++ runtime test.

  /usr/bin/python3 training/export.py [--ship 1,2,3,4,5]

--ship copies runs/model<m>/model<m>.f32 (and, for models 4-5, runs/model<m>/shaper<A|B>.f32 when
it exists) into resources/models/. Then, for every model, the weights in resources/models are run
by PyTorch over stored test inputs, and tests/data/parity/model<m>.f32 receives inputs and outputs:

  little-endian float32: caseCount, length, then per case: conditioning (-1 for models 4-5),
  input[length], output[length]

The runtime test (tests/PedalWeightsParityTest.cpp) runs the same inputs through the plug-in's
networks from a reset and requires every output within 1e-3 of PyTorch's.
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import sys

import numpy as np
import torch

import qmnet
import shaper

PARITY_DIR = os.path.normpath(os.path.join(qmnet.HERE, "..", "tests", "data", "parity"))
LENGTH = 16384


def loudest_start(x):
    energy = np.convolve(x.astype(np.float64) ** 2, np.ones(LENGTH // 4), mode="valid")
    return int(min(max(np.argmax(energy) - LENGTH // 4, 0), len(x) - LENGTH))


def front_end(tool, x):
    """Level, ramp and sub-octave of x from a reset front end, by the reference tool (whose front
    end the data tool checks bit for bit against the plug-in's)."""
    with tempfile.TemporaryDirectory() as directory:
        source, features = os.path.join(directory, "x.f32"), os.path.join(directory, "f.f32")
        x.astype("<f4").tofile(source)
        subprocess.run([tool, "4", "0", source, os.path.join(directory, "y.f32"), "--features", features], check=True)
        return np.fromfile(features, dtype="<f4").reshape(-1, 3)


def parity_inputs(model, data_dir, tool):
    """Stored inputs: a loud stretch of held-out performance per case (conditioning 0, 0.5, 1 for
    models 1-3; the Drive input settings 0.25 and 1 for models 4-5). Models 1-3 share model 1's
    held-out signals, models 4-5 model 4's."""
    cases = []
    picks = [0, 2, 4] if model <= 3 else [1, 4]
    pairs = qmnet.load_split(data_dir, 1 if model <= 3 else 4, "test")
    for k in picks:
        signal = pairs[k][0][:, 0]
        start = loudest_start(signal)
        x = signal[start:start + LENGTH].copy()
        if model <= 3:
            inputs = np.stack([x, np.full_like(x, qmnet.CONDITIONING[k])], axis=1)
            cases.append((qmnet.CONDITIONING[k], x, inputs))
        else:
            inputs = np.concatenate([x[:, None], front_end(tool, x)], axis=1).astype(np.float32)
            cases.append((-1.0, x, inputs))
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ship", default="")
    parser.add_argument("--data", default=os.path.join(qmnet.HERE, "data"))
    parser.add_argument("--build", default=os.environ.get("QUILLMARK_BUILD_DIR", os.path.join(qmnet.HERE, "..", "build")))
    args = parser.parse_args()
    torch.set_num_threads(1)

    for m in [int(v) for v in args.ship.split(",") if v]:
        run = os.path.join(qmnet.HERE, "runs", "model%d" % m)
        shutil.copyfile(os.path.join(run, "model%d.f32" % m), os.path.join(qmnet.MODELS_DIR, "model%d.f32" % m))
        print("shipped model%d.f32" % m)
        if m >= 4:
            trained = shaper.shaper_path(m, run)
            if os.path.exists(trained):
                shutil.copyfile(trained, shaper.shaper_path(m))
                print("shipped %s" % os.path.basename(trained))

    os.makedirs(PARITY_DIR, exist_ok=True)
    for model in range(1, 6):
        net = qmnet.load_network(model)
        values = []
        cases = parity_inputs(model, args.data, os.path.join(args.build, "tools", "reference", "quillmark-reference"))
        for cond, x, inputs in cases:
            output = qmnet.run_network(net, inputs)[0].astype(np.float64)
            if model >= 4:
                net_shaper = shaper.load_shaper(shaper.shaper_path(model))
                output = shaper.apply(net_shaper, output, inputs[:, 0], inputs[:, 1], inputs[:, 2], inputs[:, 3])
            values += [np.array([cond], dtype=np.float32), x.astype(np.float32), output.astype(np.float32)]
        path = os.path.join(PARITY_DIR, "model%d.f32" % model)
        qmnet.write_values(path, np.concatenate([np.array([len(cases), LENGTH], dtype=np.float32)] + values))
        print("wrote %s (%d cases)" % (os.path.relpath(path), len(cases)))


if __name__ == "__main__":
    sys.exit(main())
