#!/usr/bin/python3
"""Trains one pedal network (the plug-in's exact LSTM) against its reference pedal.

  /usr/bin/python3 training/train.py --model 1 [--minutes 50] [--threads 1]

Truncated backpropagation through time: each batch holds one-second segments from every
conditioning value; the first 2048 samples of a segment only set the state (--warmup), then the
segment is fed in 1024-sample windows (--window), with a gradient step after each window and the
state carried on.
Loss: pre-emphasised (1 - 0.85 z^-1) error-to-signal ratio plus the DC error, each item measured
against its own conditioning value's signal. Adam with a cosine
learning-rate decay over --epochs epochs (or, with --schedule plateau, halved when the validation
loss stops improving). Everything is seeded, and the run is
resumable: the checkpoint (weights, optimiser, schedule, random position, elapsed time) is
written atomically every two minutes and at the end of each epoch, and a restarted run continues
exactly where the last checkpoint left it. The best network so far (by validation loss on the last
10 % of each training file, never the held-out test set) is exported to runs/model<m>/model<m>.f32.
"""
import argparse
import math
import os
import sys
import time

import numpy as np
import torch

import qmnet

SEGMENT = 44100
DEFAULT_SEED = 20261216
# A shipped network trained from another seed (the better of two runs) keeps it here, so that the
# default command remakes it.
SHIPPED_SEEDS = {1: 20261301}


def split_validation(pairs, share=0.1):
    train, validation = [], []
    for inputs, target in pairs:
        cut = int(len(target) * (1.0 - share))
        train.append((inputs[:cut], target[:cut]))
        validation.append((inputs[cut:], target[cut:]))
    return train, validation


def validate(net, validation):
    esrs = []
    for inputs, target in validation:
        output = qmnet.run_network(net, inputs)[0]
        esrs.append(qmnet.esr_numpy(output, target))
    return esrs


def set_cosine_rate(optimiser, args, progress):
    """Cosine decay from the initial to the final rate over the planned epochs: a high rate finds the
    basin quickly, the long low tail settles the noisy high-gain settings that a plateau rule keeps
    knocking about."""
    progress = min(max(progress, 0.0), 1.0)
    rate = args.final_learning_rate + 0.5 * (args.learning_rate - args.final_learning_rate) * (1.0 + math.cos(math.pi * progress))
    for group in optimiser.param_groups:
        group["lr"] = rate


def epoch_batches(train, epoch, seed, batch_size):
    """Segment start positions for one epoch, the same for the same seed and epoch."""
    rng = np.random.default_rng(seed * 100003 + epoch)
    items = []
    for k, (_, target) in enumerate(train):
        count = len(target) // SEGMENT
        offset = int(rng.integers(0, SEGMENT))
        for s in range(count - 1):
            items.append((k, offset + s * SEGMENT))
    order = rng.permutation(len(items))
    items = [items[i] for i in order]
    return [items[i:i + batch_size] for i in range(0, len(items) - batch_size + 1, batch_size)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", type=int, required=True)
    parser.add_argument("--data", default=os.path.join(qmnet.HERE, "data"))
    parser.add_argument("--run", default=None)
    parser.add_argument("--minutes", type=float, default=58.0, help="training time budget, across resumes")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--seed", type=int, default=None, help="default: the shipped network's seed")
    parser.add_argument("--train-seconds", type=float, default=60.0, help="seconds used per conditioning value")
    parser.add_argument("--batch", type=int, default=32)
    parser.add_argument("--warmup", type=int, default=2048, help="samples that only set the state at a segment's start")
    parser.add_argument("--window", type=int, default=1024, help="samples per gradient step (truncated backpropagation)")
    parser.add_argument("--learning-rate", type=float, default=3e-3)
    parser.add_argument("--final-learning-rate", type=float, default=1e-4)
    parser.add_argument("--epochs", type=int, default=22,
                        help="length of the cosine learning-rate decay; training stops there or at --minutes")
    parser.add_argument("--schedule", choices=("cosine", "plateau"), default="cosine")
    parser.add_argument("--normalise", choices=("conditioning", "batch"), default="conditioning",
                        help="error normalised per conditioning value's data (each setting weighs alike) or per batch")
    parser.add_argument("--init", default=None, help="start a new run from these weights (a model<m>.f32 file)")
    args = parser.parse_args()
    if args.warmup < 0 or args.window < 1 or args.warmup + args.window > SEGMENT:
        parser.error("--warmup and at least one --window must fit in a %d-sample segment" % SEGMENT)
    windows_per_batch = (SEGMENT - args.warmup) // args.window
    if args.seed is None:
        args.seed = SHIPPED_SEEDS.get(args.model, DEFAULT_SEED)

    torch.set_num_threads(args.threads)
    run = args.run or os.path.join(qmnet.HERE, "runs", "model%d" % args.model)
    os.makedirs(run, exist_ok=True)
    log = os.path.join(run, "train.log")
    checkpoint_path = os.path.join(run, "checkpoint.pt")

    torch.manual_seed(args.seed + args.model)
    net = qmnet.PedalNetwork(args.model)
    if args.init and not os.path.exists(checkpoint_path):
        net.load_state_dict(qmnet.load_network(args.model, args.init).state_dict())
    optimiser = torch.optim.Adam(net.parameters(), lr=args.learning_rate)
    schedule = torch.optim.lr_scheduler.ReduceLROnPlateau(optimiser, factor=0.5, patience=2)
    state = {"epoch": 0, "batch": 0, "step": 0, "elapsed": 0.0, "best": math.inf, "history": []}

    if os.path.exists(checkpoint_path):
        saved = torch.load(checkpoint_path)
        net.load_state_dict(saved["net"])
        optimiser.load_state_dict(saved["optimiser"])
        schedule.load_state_dict(saved["schedule"])
        state = saved["state"]
        torch.set_rng_state(saved["rng"])
        qmnet.log_line(log, "resumed at epoch %d batch %d (%.1f min done)" % (state["epoch"], state["batch"], state["elapsed"] / 60))
    else:
        qmnet.log_line(log, "model %d: new run, seed %d, %d thread(s), budget %.0f min, batches of %d, %d-sample windows "
                            "after %d of warm-up, errors per %s, %s schedule%s%s" % (
            args.model, args.seed, args.threads, args.minutes, args.batch, args.window, args.warmup, args.normalise, args.schedule,
            " over %d epochs" % args.epochs if args.schedule == "cosine" else "", ", from " + args.init if args.init else ""))

    pairs = qmnet.load_split(args.data, args.model, "train", args.train_seconds)
    train, validation = split_validation(pairs)
    inputs_t = [torch.from_numpy(i) for i, _ in train]
    targets_t = [torch.from_numpy(t) for _, t in train]
    # The figure that counts is the ESR at each conditioning value on its own, and the settings
    # differ by up to 13 dB in level: normalising by the batch would let the loudest settings
    # drown the quiet ones, so each item is measured against its own setting's signal.
    with torch.no_grad():
        energies = [float((qmnet.pre_emphasis(t.double()) ** 2).mean()) for t in targets_t]
        powers = [float((t.double() ** 2).mean()) for t in targets_t]

    def checkpoint():
        qmnet.save_atomic({"net": net.state_dict(), "optimiser": optimiser.state_dict(), "schedule": schedule.state_dict(),
                     "state": state, "rng": torch.get_rng_state(), "args": vars(args)}, checkpoint_path)

    budget = args.minutes * 60.0
    session_start = time.time()
    elapsed_at_start = state["elapsed"]
    last_save = time.time()
    last_report = 0.0

    def planned_progress():
        return (state["epoch"] + state["batch"] / len(batches)) / args.epochs

    while state["elapsed"] < budget:
        batches = epoch_batches(train, state["epoch"], args.seed, args.batch)
        if args.schedule == "cosine" and state["epoch"] >= args.epochs:
            break
        while state["batch"] < len(batches) and state["elapsed"] < budget:
            if args.schedule == "cosine":
                set_cosine_rate(optimiser, args, planned_progress())
            batch = batches[state["batch"]]
            x = torch.stack([inputs_t[k][s:s + SEGMENT] for k, s in batch])
            y = torch.stack([targets_t[k][s:s + SEGMENT] for k, s in batch])
            if args.normalise == "conditioning":
                energy = torch.tensor([energies[k] for k, _ in batch], dtype=torch.float32)
                power = torch.tensor([powers[k] for k, _ in batch], dtype=torch.float32)
            else:
                energy = power = None
            hidden = None  # a zero state, unless a warm-up sets it
            if args.warmup:
                with torch.no_grad():
                    _, hidden = net(x[:, :args.warmup])
            running = 0.0
            for w in range(windows_per_batch):
                a = args.warmup + w * args.window
                output, hidden = net(x[:, a:a + args.window], hidden)
                loss, esr = qmnet.esr_dc_loss(output, y[:, a:a + args.window], energy=energy, power=power)
                optimiser.zero_grad()
                loss.backward()
                torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
                optimiser.step()
                hidden = tuple(h.detach() for h in hidden)
                running += loss.item()
                state["step"] += 1
            state["batch"] += 1
            state["elapsed"] = elapsed_at_start + time.time() - session_start
            if time.time() - last_report > 20.0:
                last_report = time.time()
                fraction = min(state["elapsed"] / budget, 1.0)
                if args.schedule == "cosine":
                    fraction = max(fraction, planned_progress())
                qmnet.log_line(log, "%s epoch %d batch %d/%d loss %.4f lr %.2g  %.1f/%.0f min" % (
                    qmnet.progress_bar(fraction), state["epoch"], state["batch"], len(batches), running / windows_per_batch,
                    optimiser.param_groups[0]["lr"], state["elapsed"] / 60, budget / 60))
            if time.time() - last_save > 120.0:
                checkpoint()
                last_save = time.time()
        if state["batch"] < len(batches):
            break  # out of time mid-epoch
        esrs = validate(net, validation)
        mean = float(np.mean(esrs))
        if args.schedule == "plateau":
            schedule.step(mean)
        state["history"].append({"epoch": state["epoch"], "validation": esrs, "minutes": state["elapsed"] / 60})
        improved = mean < state["best"]
        if improved:
            state["best"] = mean
            qmnet.write_values(os.path.join(run, "model%d.f32" % args.model), qmnet.network_values(net))
        qmnet.log_line(log, "epoch %d validation ESR %s mean %.4f%s" % (
            state["epoch"], " ".join("%.4f" % e for e in esrs), mean, " (best, exported)" if improved else ""))
        state["epoch"] += 1
        state["batch"] = 0
        checkpoint()
        last_save = time.time()

    checkpoint()
    qmnet.log_line(log, "done: %d epochs, %.1f min, best validation ESR %.4f" % (state["epoch"], state["elapsed"] / 60, state["best"]))


if __name__ == "__main__":
    sys.exit(main())
