#!/usr/bin/python3
"""Trains the spectral shaper (32-unit GRU, every 512 samples) of model 4 or 5 on top of its
trained LSTM, which stays fixed.

  /usr/bin/python3 training/train_shaper.py --model 4 [--minutes 10]

Per frame the GRU sees the input's nine octave-band energies, the level L and the ramp c, and sets
per band a gain on the LSTM's own output and an injection of the synthetic component (the
sub-octave square in the three lowest bands, a near-square copy of the input above). The loss is
the pre-emphasised ESR of the shaped output plus 0.1 x the mean absolute log10 ratio of per-frame
band energies (shaped band content against the reference's), so the shaper corrects the octave-band
spectrum without giving up the waveform. It starts as no change (gains 1, injections about 0).
The shaper kept is the one with the lowest loss on 54-60 s of each training file, which it never
trains on; the untrained start (no change) is a candidate too. Seeded; checkpoints every five
epochs; resumable. Writes runs/model<m>/shaper<A|B>.f32.
"""
import argparse
import math
import os
import sys
import time

import numpy as np
import torch

import qmnet
import shaper

SPECTRAL_WEIGHT = 0.1
VALIDATION_START = 54.0  # seconds into each training file
VALIDATION_END = 60.0


def prepare(model, data_dir, lstm, split, seconds, start=0.0):
    """Everything the shaper's loss needs that does not depend on the shaper, per file (the part
    from `start` to `seconds`; the LSTM runs from the file's beginning so its state is settled)."""
    items = []
    first = int(start * 44100)
    for inputs, target in qmnet.load_split(data_dir, model, split, seconds):
        y = qmnet.run_network(lstm, inputs)[0][first:].astype(np.float64)
        inputs, target = inputs[first:], target[first:]
        x, level, ramp, sub = inputs[:, 0], inputs[:, 1], inputs[:, 2], inputs[:, 3]
        features, ends = shaper.frame_features(x, level, ramp)
        frames = len(ends)
        length = (frames + 1) * shaper.FRAME  # samples up to the end of the last frame's effect
        length = min(length, len(x))
        items.append({
            "features": torch.from_numpy(features),
            "ends": ends,
            "y": torch.from_numpy(y[:length].astype(np.float32)),
            "target": torch.from_numpy(target[:length].astype(np.float32)),
            "q": torch.from_numpy(shaper.bands(y)[:, :length].astype(np.float32)),
            "n": torch.from_numpy(shaper.synthetic(x, sub)[:, :length].astype(np.float32)),
            "band_target": torch.from_numpy(shaper.bands(target)[:, :length].astype(np.float32)),
        })
    return items


def controls(outputs, length):
    """Per-sample controls [18, length] from frame outputs [frames, 18]: frame f's targets act from
    the sample after its update, approached by the per-sample glide (closed form within a frame;
    the previous target is reached to within (1 - k)^512, 1e-5, by the end of a frame)."""
    frames = outputs.shape[0]
    start = torch.tensor([1.0] * shaper.BANDS + [0.0] * shaper.BANDS)
    previous = torch.cat([start[None], outputs[:-1]], dim=0)                       # [frames, 18]
    decay = (1.0 - shaper.GAIN_K) ** torch.arange(1, shaper.FRAME + 1, dtype=torch.float32)
    blocks = outputs[:, :, None] + (previous - outputs)[:, :, None] * decay          # [frames, 18, 512]
    body = blocks.permute(1, 0, 2).reshape(shaper.OUTPUTS, frames * shaper.FRAME)
    head = start[:, None].expand(shaper.OUTPUTS, shaper.FRAME)                       # before the first update
    return torch.cat([head, body], dim=1)[:, :length]


def shaped(item, outputs):
    length = item["y"].shape[0]
    c = controls(outputs, length)
    out = item["y"] + ((c[:shaper.BANDS] - 1.0) * item["q"] + c[shaper.BANDS:] * item["n"]).sum(dim=0)
    return out, c


def loss_of(item, outputs):
    out, c = shaped(item, outputs)
    _, esr = qmnet.esr_dc_loss(out[None], item["target"][None])
    band_out = c[:shaper.BANDS] * item["q"] + c[shaper.BANDS:] * item["n"]
    frames = band_out.shape[1] // shaper.FRAME
    energy_out = (band_out[:, :frames * shaper.FRAME] ** 2).reshape(shaper.BANDS, frames, shaper.FRAME).mean(-1)
    energy_target = (item["band_target"][:, :frames * shaper.FRAME] ** 2).reshape(shaper.BANDS, frames, shaper.FRAME).mean(-1)
    loud = energy_target > 1e-7
    spectral = torch.abs(torch.log10((energy_out + 1e-9) / (energy_target + 1e-9)))[loud].mean()
    return esr + SPECTRAL_WEIGHT * spectral, esr, spectral


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", type=int, required=True, choices=[4, 5])
    parser.add_argument("--data", default=os.path.join(qmnet.HERE, "data"))
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--seed", type=int, default=20261216)
    parser.add_argument("--seconds", type=float, default=12.0, help="seconds of each training file used")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)

    run = os.path.join(qmnet.HERE, "runs", "model%d" % args.model)
    log = os.path.join(run, "shaper.log")
    checkpoint_path = os.path.join(run, "shaper_checkpoint.pt")
    lstm = qmnet.load_network(args.model, os.path.join(run, "model%d.f32" % args.model))

    torch.manual_seed(args.seed + 10 * args.model)
    net = shaper.ShaperNet()
    optimiser = torch.optim.Adam(net.parameters(), lr=3e-3)
    state = {"epoch": 0, "elapsed": 0.0, "best": math.inf}
    if os.path.exists(checkpoint_path):
        saved = torch.load(checkpoint_path)
        net.load_state_dict(saved["net"])
        optimiser.load_state_dict(saved["optimiser"])
        state = saved["state"]
        qmnet.log_line(log, "resumed at epoch %d" % state["epoch"])

    qmnet.log_line(log, "preparing the shaper's data")
    train = prepare(args.model, args.data, lstm, "train", args.seconds)
    # Validation: 54-60 s of each training file, which the shaper never trains on (the LSTM's own
    # validation stretch). The shaper kept is the best there, and the starting point (no change)
    # counts too, so a shaper that only fits its training seconds is never shipped.
    validation = prepare(args.model, args.data, lstm, "train", VALIDATION_END, VALIDATION_START)

    def validate():
        with torch.no_grad():
            return float(np.mean([loss_of(item, net(item["features"][None])[0][0])[0].item() for item in validation]))

    if state["epoch"] == 0:
        state["best"] = validate()
        qmnet.write_values(shaper.shaper_path(args.model, run), shaper.shaper_values(net))
        qmnet.log_line(log, "validation loss without training (no change) %.4f" % state["best"])
    budget = args.minutes * 60.0
    session_start, elapsed_at_start = time.time(), state["elapsed"]
    while state["elapsed"] < budget:
        total = []
        for item in train:
            outputs, _ = net(item["features"][None])
            loss, esr, spectral = loss_of(item, outputs[0])
            optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
            optimiser.step()
            total.append((loss.item(), esr.item(), spectral.item()))
        state["epoch"] += 1
        state["elapsed"] = elapsed_at_start + time.time() - session_start
        mean = np.mean(total, axis=0)
        validation_loss = validate()
        if validation_loss < state["best"]:
            state["best"] = validation_loss
            qmnet.write_values(shaper.shaper_path(args.model, run), shaper.shaper_values(net))
        if state["epoch"] % 5 == 0:
            fraction = min(state["elapsed"] / budget, 1.0)
            qmnet.log_line(log, "%s epoch %d loss %.4f ESR %.4f band log-ratio %.4f validation %.4f (best %.4f)  %.1f/%.0f min" % (
                qmnet.progress_bar(fraction), state["epoch"], mean[0], mean[1], mean[2],
                validation_loss, state["best"], state["elapsed"] / 60, budget / 60))
            qmnet.save_atomic({"net": net.state_dict(), "optimiser": optimiser.state_dict(), "state": state}, checkpoint_path)
    qmnet.log_line(log, "done: %d epochs, best validation loss %.4f" % (state["epoch"], state["best"]))


if __name__ == "__main__":
    sys.exit(main())
