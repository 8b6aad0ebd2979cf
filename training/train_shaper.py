#!/usr/bin/python3
"""Trains the spectral shaper (32-unit GRU, every 512 samples) of model 4 or 5 on top of its
trained LSTM, which stays fixed.

  /usr/bin/python3 training/train_shaper.py --model 4 [--epochs N] [--minutes M]

Per frame the GRU sees the input's nine octave-band energies, the level L and the ramp c, and sets
per band a gain on the LSTM's own output and an injection of the synthetic component (the
sub-octave square in the three lowest bands, a near-square copy of the input above). The loss is
the pre-emphasised ESR of the shaped output plus 0.1 x the mean absolute log10 ratio of per-frame
band energies (shaped band content against the reference's), so the shaper corrects the octave-band
spectrum without giving up the waveform. It starts as no change (gains 1, injections about 0).
The shaper kept is the one with the lowest loss on the last 10 % of each training file, which
neither it nor the LSTM trains on; the untrained start (no change) is a candidate too. Seeded; checkpoints every five
epochs; resumable. Writes runs/model<m>/shaper<A|B>.f32.

The run ends after --epochs epochs, never by the clock, so a busy machine makes the same shaper
later rather than a worse one. --minutes is an optional cap on one invocation: when it is hit the
run checkpoints and stops unfinished (exit code 75), and the next invocation resumes it. Every epoch
goes over the same frames in the same order, so a resumed run makes the same shaper.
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
from train import UNFINISHED, versions

SPECTRAL_WEIGHT = 0.1
# The shaper is chosen on the last 10 % of each training file: the stretch that train.py keeps for
# the LSTM's own validation, so neither network has fitted it.
VALIDATION_SHARE = 0.1
# The LSTM runs this long before a stretch that starts inside a file, to settle its state (as
# train.py's warm-up does, with room to spare).
SETTLE_SECONDS = 1.0
# The ten minutes the shipped shapers trained for, as an epoch count: on the default 12 s of each
# training file an epoch takes about 5 s on one core with the other busy (7 s with three processes
# sharing the two cores), so 120 epochs are about ten minutes.
DEFAULT_EPOCHS = 120


def prepare(model, data_dir, lstm, split, seconds=None, validation=False):
    """Everything the shaper's loss needs that does not depend on the shaper, per file: its first
    `seconds`, or with `validation` its last VALIDATION_SHARE (the LSTM run from SETTLE_SECONDS
    earlier, so that its state is settled)."""
    items = []
    for inputs, target in qmnet.load_split(data_dir, model, split, seconds):
        first = int(len(target) * (1.0 - VALIDATION_SHARE)) if validation else 0
        settle = max(0, first - int(SETTLE_SECONDS * 44100))
        y = qmnet.run_network(lstm, inputs[settle:])[0][first - settle:].astype(np.float64)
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
    # A stretch without a loud frame (a short slice that falls in the silence between phrases) has
    # no band to judge: the term is zero there rather than the mean of nothing.
    ratios = torch.abs(torch.log10((energy_out + 1e-9) / (energy_target + 1e-9)))[loud]
    spectral = ratios.mean() if ratios.numel() else torch.zeros(())
    return esr + SPECTRAL_WEIGHT * spectral, esr, spectral


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", type=int, required=True, choices=[4, 5])
    parser.add_argument("--data", default=os.path.join(qmnet.HERE, "data"))
    parser.add_argument("--run", default=None, help="the run directory holding the LSTM (default runs/model<m>)")
    parser.add_argument("--epochs", type=int, default=DEFAULT_EPOCHS, help="length of the run")
    parser.add_argument("--minutes", type=float, default=None,
                        help="optional cap on this invocation; a capped run stops unfinished and resumes next time")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--seed", type=int, default=20261216)
    parser.add_argument("--seconds", type=float, default=12.0, help="seconds of each training file used")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)

    run = args.run or os.path.join(qmnet.HERE, "runs", "model%d" % args.model)
    log = os.path.join(run, "shaper.log")
    checkpoint_path = os.path.join(run, "shaper_checkpoint.pt")
    lstm = qmnet.load_network(args.model, os.path.join(run, "model%d.f32" % args.model))

    torch.manual_seed(args.seed + 10 * args.model)
    net = shaper.ShaperNet()
    optimiser = torch.optim.Adam(net.parameters(), lr=3e-3)
    state = {"epoch": 0, "elapsed": 0.0, "best": math.inf}
    cap = "%g min cap on this invocation" % args.minutes if args.minutes is not None else "no time cap"
    if os.path.exists(checkpoint_path):
        saved = torch.load(checkpoint_path)
        net.load_state_dict(saved["net"])
        optimiser.load_state_dict(saved["optimiser"])
        state = saved["state"]
        # The run keeps the length and data it started with, so that resuming continues it.
        for key in ("epochs", "seconds", "seed"):
            if key in saved.get("args", {}) and saved["args"][key] != getattr(args, key):
                qmnet.log_line(log, "ignored on resume: --%s %s (kept %s)" % (key, getattr(args, key), saved["args"][key]))
                setattr(args, key, saved["args"][key])
        qmnet.log_line(log, "resumed at epoch %d of %d (%.1f min done), %s, %d thread(s), %s" % (
            state["epoch"], args.epochs, state["elapsed"] / 60, versions(), args.threads, cap))
    else:
        qmnet.log_line(log, "new run, %s, seed %d, %d thread(s), %d epochs on %g s of each training file, %s" % (
            versions(), args.seed, args.threads, args.epochs, args.seconds, cap))

    qmnet.log_line(log, "preparing the shaper's data")
    train = prepare(args.model, args.data, lstm, "train", args.seconds)
    # Validation: the last 10 % of each training file, which neither the shaper nor the LSTM trains
    # on. The shaper kept is the best there, and the starting point (no change) counts too, so a
    # shaper that only fits its training seconds is never shipped.
    validation = prepare(args.model, args.data, lstm, "train", validation=True)

    def validate():
        with torch.no_grad():
            return float(np.mean([loss_of(item, net(item["features"][None])[0][0])[0].item() for item in validation]))

    if state["epoch"] == 0:
        state["best"] = validate()
        qmnet.write_values(shaper.shaper_path(args.model, run), shaper.shaper_values(net))
        qmnet.log_line(log, "validation loss without training (no change) %.4f" % state["best"])
    def checkpoint():
        qmnet.save_atomic({"net": net.state_dict(), "optimiser": optimiser.state_dict(), "state": state,
                           "args": vars(args)}, checkpoint_path)

    session_start, elapsed_at_start = time.time(), state["elapsed"]
    session_end = session_start + args.minutes * 60.0 if args.minutes is not None else math.inf
    capped = False
    while state["epoch"] < args.epochs:
        if time.time() >= session_end:
            capped = True
            break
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
        if state["epoch"] % 5 == 0 or state["epoch"] == args.epochs:
            qmnet.log_line(log, "%s epoch %d/%d loss %.4f ESR %.4f band log-ratio %.4f validation %.4f (best %.4f)  %.1f min" % (
                qmnet.progress_bar(state["epoch"] / args.epochs), state["epoch"], args.epochs, mean[0], mean[1], mean[2],
                validation_loss, state["best"], state["elapsed"] / 60))
            checkpoint()
    if capped:
        checkpoint()
        qmnet.log_line(log, "stopped by the %g min cap at epoch %d of %d (%.1f min in all); run it again to resume" % (
            args.minutes, state["epoch"], args.epochs, state["elapsed"] / 60))
        return UNFINISHED
    qmnet.log_line(log, "done: %d epochs, %.1f min, best validation loss %.4f" % (state["epoch"], state["elapsed"] / 60, state["best"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
