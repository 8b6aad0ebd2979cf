#!/usr/bin/python3
"""Trains one pedal network (the plug-in's exact LSTM) against its reference pedal.

  /usr/bin/python3 training/train.py --model 1 [--epochs N] [--minutes M] [--threads 1]

Truncated backpropagation through time: each batch holds one-second segments from every
conditioning value; the first 2048 samples of a segment only set the state (--warmup), then the
segment is fed in 1024-sample windows (--window), with a gradient step after each window and the
state carried on. The data's rate decides the network's (quillmark-traindata --rate): at 88.2 kHz
a segment is still one second, and the warm-up, the windows and the STFT sizes keep their lengths
in time (twice the samples each), so that a gradient step sees the same stretch of audio.
Loss: pre-emphasised (1 - 0.85 z^-1 at 44.1 kHz, its zero at the same frequency at other rates:
qmnet.pre_emphasis_coefficient) error-to-signal ratio plus the DC error, each item measured
against its own conditioning value's signal, plus --stft-weight times a multi-resolution STFT
magnitude term (qmnet.stft_loss); optionally (both off by default) --high-band-weight times the
energy the network puts above --high-band-hz beyond the target's (qmnet.high_band_excess), and
--tone-weight times the log of the share of steady tones' output that lies off their harmonics
(qmnet.off_harmonic_ratio, on band-limited tones through the drive core's input stage), which is
what a network folds back from above Nyquist. Adam with a cosine learning-rate decay over --epochs
epochs (or, with --schedule plateau, halved when the validation loss stops improving).

The run ends after --epochs epochs, never by the clock, so a busy machine makes the same network
later rather than a worse one. --minutes is an optional cap on one invocation: when it is hit the
run checkpoints and stops unfinished (exit code 75), and the next invocation resumes it.
Everything is seeded, and the run is resumable: the checkpoint (weights, optimiser, schedule,
random position, elapsed time, and the options that decide the schedule) is written atomically
every two minutes and at the end of each epoch, and a restarted run continues exactly where the
last checkpoint left it, on the schedule it started with. The best network so far (by validation
loss on the last 10 % of each training file, never the held-out test set) is exported to
runs/model<m>/model<m>.f32.
"""
import argparse
import math
import os
import platform
import sys
import time

import numpy as np
import torch

import qmnet

# Training segments are one second long, at the data's rate.
BASE_WARMUP, BASE_WINDOW = 2048, 1024  # samples at 44.1 kHz, scaled with the rate
DEFAULT_SEED = 20261216
# Under two hours per model on one core of the training machine, the other core training another
# model, with all 100 s of training data per conditioning value: an epoch (13 batches of 32 at about
# 11.5 s each, then 50 s of validation audio) measured 3.25 minutes on a quiet machine, but the two
# whole Fuzz runs averaged 3.7 minutes with renders and evaluations beside them, so 32 epochs (about
# 104 to 118 minutes) keep a run inside two hours (README, "Training").
DEFAULT_EPOCHS = 32
DEFAULT_LEARNING_RATE = 3e-3
# A shipped network made with other options than these defaults keeps them here, so that the default
# command remakes it (options given on the command line still win):
# - Fuzz: the better of two seeds, and 36 epochs (its runs were started before the default became 32);
# - Saw and Bassy: their earlier networks, already close on the first data (training/init/), trained on
#   for 10 epochs from a third of the default learning rate, which moves them to the newer data and
#   loss without throwing away what they had.
SHIPPED = {
    1: {"seed": 20261301, "epochs": 36},
    **{m: {"init": os.path.join(qmnet.HERE, "init", "model%d.f32" % m), "epochs": 10, "learning_rate": 1e-3}
       for m in (4, 5)},
}
DEFAULTS = {"seed": DEFAULT_SEED, "epochs": DEFAULT_EPOCHS, "learning_rate": DEFAULT_LEARNING_RATE, "init": None}
# Exit code of a run stopped by the --minutes cap before its last epoch (EX_TEMPFAIL: run it again
# to resume).
UNFINISHED = 75
# The options that fix what a run computes. A resumed run keeps the values it started with, so
# that its learning-rate schedule, batches and loss stay the ones of the first invocation.
SCHEDULE_OPTIONS = ("seed", "train_seconds", "batch", "warmup", "window", "learning_rate", "final_learning_rate",
                    "epochs", "schedule", "normalise", "stft_weight", "stft_sizes", "high_band_weight", "high_band_hz",
                    "tone_weight", "tone_count", "tone_every", "tone_length")
# Steady tones of the --tone-weight term: a share of them pushed through the drive excess, the rest
# at conditioning values across the range; the floor of the term (-55 dB), below which an output's
# off-harmonic share no longer pulls on the network.
TONE_EXCESS_SHARE = 0.4
TONE_FLOOR = 3e-6
TONE_BAND_HZ = 20000.0


def versions():
    return "python %s, torch %s, numpy %s" % (platform.python_version(), torch.__version__, np.__version__)


def keep_schedule(args, saved_args):
    """Puts the checkpoint's schedule options back into args; returns the ones asked otherwise."""
    overridden = []
    for key in SCHEDULE_OPTIONS:
        if key in saved_args and saved_args[key] != getattr(args, key):
            overridden.append("--%s %s (kept %s)" % (key.replace("_", "-"), getattr(args, key), saved_args[key]))
            setattr(args, key, saved_args[key])
    return overridden


def split_validation(pairs, share=0.1):
    train, validation = [], []
    for inputs, target in pairs:
        cut = int(len(target) * (1.0 - share))
        train.append((inputs[:cut], target[:cut]))
        validation.append((inputs[cut:], target[cut:]))
    return train, validation


def validate(net, validation, coefficient=qmnet.PRE_EMPHASIS):
    esrs = []
    for inputs, target in validation:
        output = qmnet.run_network(net, inputs)[0]
        esrs.append(qmnet.esr_numpy(output, target, coefficient))
    return esrs


def set_cosine_rate(optimiser, args, progress):
    """Cosine decay from the initial to the final rate over the planned epochs: a high rate finds the
    basin quickly, the long low tail settles the noisy high-gain settings that a plateau rule keeps
    knocking about."""
    progress = min(max(progress, 0.0), 1.0)
    rate = args.final_learning_rate + 0.5 * (args.learning_rate - args.final_learning_rate) * (1.0 + math.cos(math.pi * progress))
    for group in optimiser.param_groups:
        group["lr"] = rate


def epoch_batches(train, epoch, seed, batch_size, segment):
    """Segment start positions for one epoch, the same for the same seed and epoch."""
    rng = np.random.default_rng(seed * 100003 + epoch)
    items = []
    for k, (_, target) in enumerate(train):
        count = len(target) // segment
        offset = int(rng.integers(0, segment))
        for s in range(count - 1):
            items.append((k, offset + s * segment))
    order = rng.permutation(len(items))
    items = [items[i] for i in order]
    return [items[i:i + batch_size] for i in range(0, len(items) - batch_size + 1, batch_size)]


def steady_tones(model, rng, count, length, periods, rate):
    """Inputs [count, periods x length, 2] of band-limited steady tones through the drive core's input
    stage (an attenuation, or the drive excess into the 0.6 knee at conditioning 1), with their
    cycle counts per `length` samples."""
    import voicing
    cycles = qmnet.tone_cycles(rng, count, length, rate)
    band_bins = int(min(TONE_BAND_HZ, 0.45 * rate) * length / rate)
    maximum_excess = voicing.SCALE[model] - voicing.TABLES["conditioningFullScale"]
    knee, width = voicing.EXCESS_KNEE, voicing.EXCESS_KNEE_WIDTH
    inputs = np.zeros((count, periods * length, 2), dtype=np.float32)
    for i, k in enumerate(cycles):
        amplitude = float(np.exp(rng.uniform(np.log(0.02), np.log(0.5))))
        conditioning, gain = float(rng.uniform(0.0, 1.0)), 1.0
        if rng.uniform() < TONE_EXCESS_SHARE:
            conditioning, gain = 1.0, 10 ** (rng.uniform(0.0, maximum_excess) / 20.0)

        def shape(phase, a=amplitude * gain, g=gain):
            v = a * np.sin(phase)
            if g > 1.0:
                m = np.abs(v)
                v = np.where(m > knee, np.sign(v) * (knee + width * np.tanh((m - knee) / width)), v)
            return v

        inputs[i, :, 0] = np.tile(qmnet.band_limited_periodic(shape, int(k), length, band_bins), periods)
        inputs[i, :, 1] = conditioning
    return torch.from_numpy(inputs), torch.from_numpy(cycles.astype(np.int64))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", type=int, required=True)
    parser.add_argument("--data", default=os.path.join(qmnet.HERE, "data"))
    parser.add_argument("--run", default=None)
    parser.add_argument("--minutes", type=float, default=None,
                        help="optional cap on this invocation; a capped run stops unfinished and resumes next time")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--seed", type=int, default=None, help="default: the shipped network's seed")
    parser.add_argument("--train-seconds", type=float, default=None,
                        help="seconds used per conditioning value (default: all of the training files)")
    parser.add_argument("--batch", type=int, default=32)
    parser.add_argument("--warmup", type=int, default=None,
                        help="samples that only set the state at a segment's start (default %d at 44.1 kHz, as long "
                             "in time at the data's rate)" % BASE_WARMUP)
    parser.add_argument("--window", type=int, default=None,
                        help="samples per gradient step, truncated backpropagation (default %d at 44.1 kHz, as long "
                             "in time at the data's rate)" % BASE_WINDOW)
    parser.add_argument("--learning-rate", type=float, default=None,
                        help="initial rate (default: the shipped network's, else %g)" % DEFAULT_LEARNING_RATE)
    parser.add_argument("--final-learning-rate", type=float, default=1e-4)
    parser.add_argument("--epochs", type=int, default=None,
                        help="length of the run and of the cosine learning-rate decay (default: the shipped network's, else %d)" % DEFAULT_EPOCHS)
    parser.add_argument("--stft-weight", type=float, default=qmnet.DEFAULT_STFT_WEIGHT,
                        help="weight of the multi-resolution STFT magnitude term (0: ESR and DC alone)")
    parser.add_argument("--stft-sizes", default=None,
                        help="FFT sizes of the STFT term, hops a quarter of each; none longer than --window (default "
                             "%s at 44.1 kHz, as long in time at the data's rate)" % ",".join(str(n) for n in qmnet.STFT_SIZES))
    parser.add_argument("--high-band-weight", type=float, default=0.0,
                        help="weight of the energy above --high-band-hz beyond the target's (0: off)")
    parser.add_argument("--high-band-hz", type=float, default=16000.0)
    parser.add_argument("--tone-weight", type=float, default=0.0,
                        help="weight of the log off-harmonic share of steady tones' output (0: off)")
    parser.add_argument("--tone-count", type=int, default=8, help="steady tones per batch")
    parser.add_argument("--tone-every", type=int, default=8, help="the tone term joins every this many windows")
    parser.add_argument("--tone-length", type=int, default=None,
                        help="samples per tone period of the DFT, a power of two (default 2048 at 44.1 kHz, as long "
                             "in time at the data's rate)")
    parser.add_argument("--schedule", choices=("cosine", "plateau"), default="cosine")
    parser.add_argument("--normalise", choices=("conditioning", "batch"), default="conditioning",
                        help="error normalised per conditioning value's data (each setting weighs alike) or per batch")
    parser.add_argument("--init", default=None,
                        help="start a new run from these weights (a model<m>.f32 file; default: the shipped network's "
                             "starting point, if it had one, else a seeded random start)")
    args = parser.parse_args()
    rate = qmnet.data_rate(args.data, args.model)
    if rate % qmnet.BASE_RATE:
        parser.error("data at %d Hz: the networks run at a whole multiple of %d Hz" % (rate, qmnet.BASE_RATE))
    factor = rate // qmnet.BASE_RATE
    segment = rate
    if args.warmup is None:
        args.warmup = BASE_WARMUP * factor
    if args.window is None:
        args.window = BASE_WINDOW * factor
    if args.stft_sizes is None:
        args.stft_sizes = ",".join(str(n * factor) for n in qmnet.STFT_SIZES)
    if args.warmup < 0 or args.window < 1 or args.warmup + args.window > segment:
        parser.error("--warmup and at least one --window must fit in a %d-sample segment" % segment)
    if args.tone_length is None:
        args.tone_length = 2048 * factor
    if args.tone_length < 1 or args.tone_length & (args.tone_length - 1):
        parser.error("--tone-length must be a power of two")
    for key, value in DEFAULTS.items():
        if getattr(args, key) is None:
            setattr(args, key, SHIPPED.get(args.model, {}).get(key, value))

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
    state = {"epoch": 0, "batch": 0, "step": 0, "elapsed": 0.0, "best": math.inf, "history": [], "rate": rate}

    cap = "%g min cap on this invocation" % args.minutes if args.minutes is not None else "no time cap"
    if os.path.exists(checkpoint_path):
        saved = torch.load(checkpoint_path)
        net.load_state_dict(saved["net"])
        optimiser.load_state_dict(saved["optimiser"])
        schedule.load_state_dict(saved["schedule"])
        state = saved["state"]
        state.setdefault("rate", rate)  # checkpoints from before the rate was kept
        if state["rate"] != rate:
            sys.exit("%s was trained on data at %d Hz, and %s holds data at %d Hz" % (
                checkpoint_path, state["rate"], args.data, rate))
        torch.set_rng_state(saved["rng"])
        overridden = keep_schedule(args, saved["args"])
        qmnet.log_line(log, "model %d: resumed at epoch %d batch %d of %d epochs (%.1f min done), %s, %d thread(s), %s" % (
            args.model, state["epoch"], state["batch"], args.epochs, state["elapsed"] / 60, versions(), args.threads, cap))
        if overridden:
            qmnet.log_line(log, "ignored on resume, the run keeps its schedule: " + ", ".join(overridden))
    else:
        qmnet.log_line(log, "model %d: new run, %s, seed %d, %d thread(s), %d epochs, %s, data at %d Hz, batches of %d, "
                            "%d-sample windows after %d of warm-up, errors per %s, STFT weight %g (sizes %s), high-band "
                            "weight %g above %g Hz, tone weight %g (%d tones of %d samples every %d windows), %s schedule "
                            "from a rate of %g%s" % (
            args.model, versions(), args.seed, args.threads, args.epochs, cap, rate, args.batch, args.window, args.warmup,
            args.normalise, args.stft_weight, args.stft_sizes, args.high_band_weight, args.high_band_hz,
            args.tone_weight, args.tone_count, args.tone_length, args.tone_every, args.schedule, args.learning_rate,
            ", from " + args.init if args.init else ""))
    windows_per_batch = (segment - args.warmup) // args.window
    stft_sizes = [int(n) for n in str(args.stft_sizes).split(",") if n]
    if args.stft_weight > 0 and (not stft_sizes or max(stft_sizes) > args.window):
        parser.error("--stft-sizes must be given and fit in a --window of %d samples" % args.window)

    # The pre-emphasis keeps its corner in Hz at the data's rate. Runs at 88.2 kHz from before it
    # did (their checkpoints hold no "emphasis") keep the plain coefficient they were trained with.
    emphasis = state.setdefault("emphasis", qmnet.pre_emphasis_coefficient(rate) if state["step"] == 0 else qmnet.PRE_EMPHASIS)
    if state["step"] == 0:
        qmnet.log_line(log, "pre-emphasis 1 - %.4f z^-1 at %d Hz" % (emphasis, rate))
    pairs = qmnet.load_split(args.data, args.model, "train", args.train_seconds)
    train, validation = split_validation(pairs)
    inputs_t = [torch.from_numpy(i) for i, _ in train]
    targets_t = [torch.from_numpy(t) for _, t in train]
    # The figure that counts is the ESR at each conditioning value on its own, and the settings
    # differ by up to 13 dB in level: normalising by the batch would let the loudest settings
    # drown the quiet ones, so each item is measured against its own setting's signal.
    with torch.no_grad():
        energies = [float((qmnet.pre_emphasis(t.double(), emphasis) ** 2).mean()) for t in targets_t]
        powers = [float((t.double() ** 2).mean()) for t in targets_t]

    def checkpoint():
        qmnet.save_atomic({"net": net.state_dict(), "optimiser": optimiser.state_dict(), "schedule": schedule.state_dict(),
                     "state": state, "rng": torch.get_rng_state(), "args": vars(args)}, checkpoint_path)

    session_start = time.time()
    session_end = session_start + args.minutes * 60.0 if args.minutes is not None else math.inf
    elapsed_at_start = state["elapsed"]
    last_save = time.time()
    last_report = 0.0

    def planned_progress():
        return (state["epoch"] + state["batch"] / len(batches)) / args.epochs

    capped = False
    while state["epoch"] < args.epochs and not capped:
        batches = epoch_batches(train, state["epoch"], args.seed, args.batch, segment)
        while state["batch"] < len(batches):
            if time.time() >= session_end:
                capped = True
                break
            if args.schedule == "cosine":
                set_cosine_rate(optimiser, args, planned_progress())
            batch = batches[state["batch"]]
            x = torch.stack([inputs_t[k][s:s + segment] for k, s in batch])
            y = torch.stack([targets_t[k][s:s + segment] for k, s in batch])
            if args.normalise == "conditioning":
                energy = torch.tensor([energies[k] for k, _ in batch], dtype=torch.float32)
                power = torch.tensor([powers[k] for k, _ in batch], dtype=torch.float32)
            else:
                energy = power = None
            hidden = None  # a zero state, unless a warm-up sets it
            if args.warmup:
                with torch.no_grad():
                    _, hidden = net(x[:, :args.warmup])
            if args.tone_weight > 0:
                # The tones of this batch (from the seed, the epoch and the batch), settled over
                # four periods; each tone step then carries their state on by one more period.
                tone_rng = np.random.default_rng([args.seed, state["epoch"], state["batch"], 7])
                tones, cycles = steady_tones(args.model, tone_rng, args.tone_count, args.tone_length, 1, rate)
                with torch.no_grad():
                    _, tone_state = net(tones.repeat(1, 4, 1))
            running = 0.0
            for w in range(windows_per_batch):
                a = args.warmup + w * args.window
                output, hidden = net(x[:, a:a + args.window], hidden)
                loss, esr = qmnet.esr_dc_loss(output, y[:, a:a + args.window], energy=energy, power=power,
                                              coefficient=emphasis)
                if args.stft_weight > 0:
                    loss = loss + args.stft_weight * qmnet.stft_loss(output, y[:, a:a + args.window], stft_sizes, power=power)
                if args.high_band_weight > 0:
                    loss = loss + args.high_band_weight * qmnet.high_band_excess(
                        output, y[:, a:a + args.window], rate, args.high_band_hz, max(stft_sizes), power)
                if args.tone_weight > 0 and w % args.tone_every == 0:
                    tone_output, tone_state = net(tones, tone_state)
                    ratio = qmnet.off_harmonic_ratio(tone_output, cycles)
                    loss = loss + args.tone_weight * torch.log10(ratio + TONE_FLOOR).mean()
                    tone_state = tuple(h.detach() for h in tone_state)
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
                qmnet.log_line(log, "%s epoch %d batch %d/%d loss %.4f lr %.2g  %.1f min" % (
                    qmnet.progress_bar(planned_progress()), state["epoch"], state["batch"], len(batches),
                    running / windows_per_batch, optimiser.param_groups[0]["lr"], state["elapsed"] / 60))
            if time.time() - last_save > 120.0:
                checkpoint()
                last_save = time.time()
        if capped:
            break
        esrs = validate(net, validation, emphasis)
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
    if capped:
        qmnet.log_line(log, "stopped by the %g min cap at epoch %d batch %d of %d epochs (%.1f min in all); "
                            "run it again to resume" % (args.minutes, state["epoch"], state["batch"], args.epochs, state["elapsed"] / 60))
        return UNFINISHED
    qmnet.log_line(log, "done: %d epochs, %.1f min, best validation ESR %.4f" % (state["epoch"], state["elapsed"] / 60, state["best"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
