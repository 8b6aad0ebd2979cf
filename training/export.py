#!/usr/bin/python3
"""Ships trained weights and writes the parity data of the C++ runtime test.

  /usr/bin/python3 training/export.py [--ship 1,2,3,4,5] [--run 'model{m}']

--ship copies runs/model<m>/model<m>.f32 (and, for models 4-5, runs/model<m>/shaper<A|B>.f32 when
it exists) into resources/models/; --run names the run folder under runs/ instead, {m} standing
for the model (for example 'model{m}-rate88-init'). Then, for every model, the weights in resources/models are run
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

import level_match
import qmnet
import shaper
import voicing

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


def parity_inputs(model, build):
    """Stored inputs: the loudest stretch of the demo phrase (quillmark-demo) through the drive
    core's input stage, one case per setting: conditioning 0 (10 dB down), 0.5 and 1 (20 dB of
    drive excess into the 0.6 knee) for models 1-3; the Drive input settings 0.25 (7 dB down) and
    1 (the tanh stage at 36 dB) for models 4-5, with the front end's features from its reset."""
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "demo.wav")
        subprocess.run([os.path.join(build, "tools", "demo", "quillmark-demo"), path], check=True)
        demo = level_match.read_wav(path)
    start = loudest_start(demo)
    x0 = demo[start:start + LENGTH].astype(np.float64)
    tool = os.path.join(build, "tools", "reference", "quillmark-reference")
    cases = []
    if model <= 3:
        for cond, x in ((0.0, x0 * 10 ** (-10 / 20)), (0.5, x0), (1.0, knee(x0 * 10.0))):
            x = x.astype(np.float32)
            cases.append((cond, x, np.stack([x, np.full_like(x, cond)], axis=1)))
    else:
        for x in (x0 * 10 ** (-7 / 20), 0.5 * np.tanh(2 * x0 * 10 ** (36 / 20))):
            x = x.astype(np.float32)
            cases.append((-1.0, x, np.concatenate([x[:, None], front_end(tool, x)], axis=1).astype(np.float32)))
    return cases


def knee(x):
    """The drive core's soft knee at 0.6 for drive excess."""
    m = np.abs(x)
    return np.where(m > 0.6, np.sign(x) * (0.6 + 0.3 * np.tanh((m - 0.6) / 0.3)), x)


def run_rate(run):
    """The rate of the data a run trained on (train.py records it in the checkpoint; runs from
    before it did were all at 44.1 kHz)."""
    path = os.path.join(run, "checkpoint.pt")
    if not os.path.exists(path):
        return qmnet.BASE_RATE
    return int(torch.load(path)["state"].get("rate", qmnet.BASE_RATE))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ship", default="")
    parser.add_argument("--run", default="model{m}", help="the run folder under runs/ of each shipped model")
    parser.add_argument("--build", default=os.environ.get("QUILLMARK_BUILD_DIR", os.path.join(qmnet.HERE, "..", "build")))
    args = parser.parse_args()
    torch.set_num_threads(1)

    for m in [int(v) for v in args.ship.split(",") if v]:
        run = os.path.join(qmnet.HERE, "runs", args.run.replace("{m}", str(m)))
        # A network runs at the rate it was trained at: weights trained on 88.2 kHz data at the
        # 44.1 kHz the voicing gives (or the other way round) would play every edge at half or
        # twice its speed.
        trained_rate = run_rate(run)
        if trained_rate != voicing.MODEL_RATES[m]:
            sys.exit("model %d was trained at %d Hz but the voicing runs it at %g Hz: set modelRate in "
                     "resources/data/drive_voicing.json first" % (m, trained_rate, voicing.MODEL_RATES[m]))
        shutil.copyfile(os.path.join(run, "model%d.f32" % m), os.path.join(qmnet.MODELS_DIR, "model%d.f32" % m))
        print("shipped model%d.f32 from %s" % (m, run))
        if m >= 4:
            trained = shaper.shaper_path(m, run)
            if os.path.exists(trained):
                shutil.copyfile(trained, shaper.shaper_path(m))
                print("shipped %s" % os.path.basename(trained))

    os.makedirs(PARITY_DIR, exist_ok=True)
    for model in range(1, 6):
        net = qmnet.load_network(model)
        values = []
        cases = parity_inputs(model, args.build)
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
