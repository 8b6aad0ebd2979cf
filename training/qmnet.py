"""The pedal networks as the plug-in runs them, their weight files, the training data and the loss.

Network (models 1-5): a 24-unit LSTM (gates i, f, g, o) with a dense output whose bias is fixed to
the product's stored value. Inputs per sample: models 1-3 (signal, drive conditioning); models 4-5
(signal, level L, onset ramp c, sub-octave S). The plug-in's sigmoid is 0.5 tanh(0.5 x) + 0.5,
which is the logistic function, so torch's own LSTM cell is the same network.

Weight files (little-endian float32, see resources/models/README.md):
  models 1-3: inputWeights0[96] inputWeights1[96] bias[96] recurrentWeights[24 x 96] outputWeights[24] outputBias
  models 4-5: inputWeights0..3[4 x 96] bias[96] recurrentWeights[24 x 96] outputWeights[24] outputBias
with the recurrent weights unit-major (the 96 gate weights of hidden unit j contiguous), i.e. the
transpose of torch's weight_hh_l0, and bias = bias_ih + bias_hh.
"""
import json
import math
import os
import time

import numpy as np
import torch

import voicing

HIDDEN = 24
GATES = 4 * HIDDEN
# Per network, the stored output bias (resources/data/drive_voicing.json).
OUTPUT_BIASES = voicing.OUTPUT_BIASES
CONDITIONING = [0.0, 0.25, 0.5, 0.75, 1.0]
PRE_EMPHASIS = 0.85
# The multi-resolution STFT term: FFT sizes (hops a quarter of each, Hann windows). The largest is
# the default backpropagation window (train.py --window), the longest stretch a gradient step
# sees; 256 points resolve an edge's spectrum within 6 ms, 1024 points the partials 43 Hz apart.
STFT_SIZES = (256, 512, 1024)
# Provisional, until held-out figures choose it. Per 1024-sample window of Fuzz's training data the
# term is 2 to 2.5 times the pre-emphasised ESR, on a fresh network (2.3 against 1.1) as on the
# shipped one (0.53 against 0.21); at 0.1 it is about a fifth of the ESR, so the ESR (the figure the
# networks are judged by) still leads while the magnitudes pull on what it weighs little (the level
# of the lows and of the quiet bands).
DEFAULT_STFT_WEIGHT = 0.1
# Magnitude floor of the log-magnitude distance, on magnitudes scaled so that a full-scale sine's
# bin is 0.5: about 94 dB below it. Below the floor, the noise between phrases would weigh as much
# as the notes.
STFT_FLOOR = 1e-5

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS_DIR = os.path.normpath(os.path.join(HERE, "..", "resources", "models"))


def input_count(model):
    return 2 if model <= 3 else 4


class PedalNetwork(torch.nn.Module):
    def __init__(self, model):
        super().__init__()
        self.model = model
        self.lstm = torch.nn.LSTM(input_count(model), HIDDEN, batch_first=True)
        self.dense = torch.nn.Linear(HIDDEN, 1, bias=False)
        # The product's stored output bias, as a float32 constant (not trained).
        self.register_buffer("output_bias", torch.tensor(np.float32(OUTPUT_BIASES[model - 1])))

    def forward(self, inputs, state=None):
        hidden, state = self.lstm(inputs, state)
        return self.dense(hidden)[..., 0] + self.output_bias, state


def network_values(net):
    """The network's weights in weight-file order, as float32."""
    w_ih = net.lstm.weight_ih_l0.detach().double().numpy()          # [96, inputs]
    w_hh = net.lstm.weight_hh_l0.detach().double().numpy()          # [96, 24]
    bias = (net.lstm.bias_ih_l0 + net.lstm.bias_hh_l0).detach().double().numpy()
    parts = [w_ih[:, i] for i in range(w_ih.shape[1])]
    parts += [bias, w_hh.T.reshape(-1), net.dense.weight.detach().double().numpy().reshape(-1),
              np.array([OUTPUT_BIASES[net.model - 1]])]
    return np.concatenate(parts).astype("<f4")


def file_floats(model):
    return GATES * (input_count(model) + 1) + HIDDEN * GATES + HIDDEN + 1


def load_network(model, path=None):
    """A network with the weights of a weight file (the shipped one by default)."""
    path = path or os.path.join(MODELS_DIR, "model%d.f32" % model)
    values = np.fromfile(path, dtype="<f4").astype(np.float32)
    assert values.size == file_floats(model), (path, values.size)
    net = PedalNetwork(model)
    n = input_count(model)
    w_ih = np.stack([values[i * GATES:(i + 1) * GATES] for i in range(n)], axis=1)
    at = n * GATES
    bias = values[at:at + GATES]
    at += GATES
    w_hh = values[at:at + HIDDEN * GATES].reshape(HIDDEN, GATES).T
    at += HIDDEN * GATES
    dense = values[at:at + HIDDEN]
    with torch.no_grad():
        net.lstm.weight_ih_l0.copy_(torch.from_numpy(w_ih))
        net.lstm.weight_hh_l0.copy_(torch.from_numpy(np.ascontiguousarray(w_hh)))
        net.lstm.bias_ih_l0.copy_(torch.from_numpy(bias))
        net.lstm.bias_hh_l0.zero_()
        net.dense.weight.copy_(torch.from_numpy(dense).reshape(1, HIDDEN))
    return net


def write_values(path, values):
    temporary = path + ".partial"
    np.asarray(values, dtype="<f4").tofile(temporary)
    os.replace(temporary, path)


# ---------------------------------------------------------------------------------------------
# Data made by tools/traindata (quillmark-traindata).

BASE_RATE = 44100


def data_rate(data_dir, model):
    """The sample rate a model's data were made at (quillmark-traindata --rate), from its manifest
    or held-out note; data from before the rate was noted are at 44.1 kHz."""
    directory = os.path.join(data_dir, "model%d" % model)
    for note in ("manifest.json", "test2.json"):
        values = read_json(os.path.join(directory, note))
        if values is not None:
            return int(values.get("sampleRate", BASE_RATE))
    return BASE_RATE


def load_split(data_dir, model, split, seconds=None):
    """Per conditioning index: (inputs [T, n_inputs] float32, target [T] float32)."""
    out = []
    rate = data_rate(data_dir, model)
    directory = os.path.join(data_dir, "model%d" % model)
    for k, cond in enumerate(CONDITIONING):
        stem = os.path.join(directory, "%s_c%d" % (split, k))
        x = np.fromfile(stem + "_input.f32", dtype="<f4")
        y = np.fromfile(stem + "_target.f32", dtype="<f4")
        if model <= 3:
            inputs = np.stack([x, np.full_like(x, cond)], axis=1)
        else:
            features = np.fromfile(stem + "_features.f32", dtype="<f4").reshape(-1, 3)
            inputs = np.concatenate([x[:, None], features], axis=1)
        if seconds is not None:
            n = int(seconds * rate)
            inputs, y = inputs[:n], y[:n]
        out.append((np.ascontiguousarray(inputs, dtype=np.float32), np.ascontiguousarray(y, dtype=np.float32)))
    return out


# ---------------------------------------------------------------------------------------------
# Loss and figures.

def pre_emphasis_coefficient(rate):
    """The pre-emphasis 1 - a z^-1 at `rate` whose zero lies where 1 - 0.85 z^-1's does at 44.1 kHz
    (a = 0.85^(44100 / rate), about 0.922 at 88.2 kHz): the same rise with frequency, in Hz, up to a
    few kHz. The plain 0.85 at 88.2 kHz would weigh the upper octaves, where a clipper's edges are,
    well below what the 44.1 kHz figures weigh them."""
    return PRE_EMPHASIS ** (BASE_RATE / float(rate))


def pre_emphasis(x, coefficient=PRE_EMPHASIS):
    """1 - a z^-1 along the last axis, a = 0.85 by default (the first sample kept as is)."""
    return torch.cat([x[..., :1], x[..., 1:] - coefficient * x[..., :-1]], dim=-1)


def esr_dc_loss(output, target, eps=1e-8, energy=None, power=None, coefficient=PRE_EMPHASIS):
    """Error-to-signal ratio of the pre-emphasised signals plus the DC error term, over [B, T].

    By default both are normalised by the whole batch's signal. Given per-item `energy` (mean square
    of the pre-emphasised target) and `power` (mean square of the target), each item's errors are
    normalised by its own figures instead and then averaged, so that quiet and loud items weigh
    alike."""
    po, pt = pre_emphasis(output, coefficient), pre_emphasis(target, coefficient)
    if energy is None:
        esr = ((pt - po) ** 2).mean() / ((pt ** 2).mean() + eps)
        dc = ((target - output).mean(dim=-1) ** 2).mean() / ((target ** 2).mean() + eps)
    else:
        esr = (((pt - po) ** 2).mean(dim=-1) / (energy + eps)).mean()
        dc = (((target - output).mean(dim=-1) ** 2) / (power + eps)).mean()
    return esr + dc, esr


def stft_window(size, like):
    return torch.hann_window(size, dtype=like.dtype, device=like.device)


def stft_magnitudes(x, size):
    """|STFT| of [B, T] with a periodic Hann window of `size` points and a hop of size / 4, no padding
    (the frames lie inside the stretch the network was run over), scaled by the window's sum so that
    a full-scale sine's bin is 0.5 at every size: [B, size / 2 + 1, frames]."""
    window = stft_window(size, x)
    spectrum = torch.stft(x, size, hop_length=size // 4, window=window, center=False, return_complex=True)
    return spectrum.abs() / window.sum()


def stft_loss(output, target, sizes=STFT_SIZES, floor=STFT_FLOOR, power=None):
    """Multi-resolution STFT magnitude distance over [B, T]: per FFT size, the spectral convergence
    (the Frobenius norm of |T| - |O| against that of |T|) plus the mean L1 distance of the floored
    log magnitudes; averaged over the sizes. Phase plays no part: it is the pre-emphasised ESR's
    business.

    By default the convergence is normalised by the whole batch's |T|. Given per-item `power` (mean
    square of the item's conditioning value's target), each item's is normalised by the norm a
    signal of that power has on average instead (sum over bins and frames of power * sum(w^2) /
    sum(w)^2), then averaged, so that quiet and loud settings weigh alike and a window that falls
    in the silence between phrases (|T| near nothing) does not divide by nothing."""
    total = 0.0
    for size in sizes:
        mo, mt = stft_magnitudes(output, size), stft_magnitudes(target, size)
        difference = torch.linalg.vector_norm(mt - mo, dim=(-2, -1))
        if power is None:
            convergence = torch.linalg.vector_norm(difference) / (torch.linalg.vector_norm(mt) + 1e-8)
        else:
            window = stft_window(size, output)
            per_bin = (window ** 2).sum() / window.sum() ** 2
            reference = torch.sqrt(power * per_bin * mt.shape[-2] * mt.shape[-1])
            convergence = (difference / (reference + 1e-8)).mean()
        log_distance = (torch.log(mt.clamp(min=floor)) - torch.log(mo.clamp(min=floor))).abs().mean()
        total = total + convergence + log_distance
    return total / len(sizes)


def high_band_excess(output, target, rate, edge_hz, size, power):
    """Energy the output puts above edge_hz beyond the target's own, per STFT bin and frame
    (Hann windows of `size` points, hops of a quarter), against the energy a signal of the item's
    setting's power has in all bins and frames: [B] -> mean. The targets come down through a
    causal 13.2 kHz converter, so what a network adds up there is error, and a network that fills
    its top octave with edges is also the one that folds the most back from above Nyquist."""
    if power is None:
        power = (target ** 2).mean(dim=-1)
    mo, mt = stft_magnitudes(output, size), stft_magnitudes(target, size)
    first = int(math.ceil(edge_hz * size / rate))
    excess = torch.relu(mo[..., first:, :] ** 2 - mt[..., first:, :] ** 2).sum(dim=(-2, -1))
    window = stft_window(size, output)
    per_bin = (window ** 2).sum() / window.sum() ** 2
    return (excess / (power * per_bin * mt.shape[-2] * mt.shape[-1] + 1e-12)).mean()


def tone_cycles(rng, count, length, rate, low_hz=100.0, high_hz=2500.0):
    """Odd whole numbers of cycles in `length` samples (a power of two) for tones from low_hz to
    high_hz: every harmonic then falls on a bin of a `length`-point DFT, and every harmonic folded
    at Nyquist (at (length - h k) bins) falls between the bins of the harmonics, since an odd k does
    not divide a power of two."""
    low = max(3, int(math.ceil(low_hz * length / rate)))
    high = max(low + 2, int(high_hz * length / rate))
    return 2 * rng.integers(low // 2, high // 2, size=count) + 1


def band_limited_periodic(shape, cycles, length, band_bins):
    """One `length`-sample period holding `cycles` cycles of shape(phase), phase 0..2 pi, kept to
    harmonics below band_bins bins (additive synthesis from a finely sampled period), so that a
    curve applied to a tone puts nothing above the band that an input band-limited by the host's
    rate and the model-rate resampler would lack."""
    fine = 64
    phase = 2.0 * np.pi * np.arange(fine * 64) / (fine * 64)
    spectrum = np.fft.rfft(shape(phase)) / (fine * 64)
    harmonics = np.zeros(length // 2 + 1, dtype=np.complex128)
    for h in range(1, len(spectrum)):
        if h * cycles >= min(band_bins, length // 2):
            break
        harmonics[h * cycles] = spectrum[h] * length
    return np.fft.irfft(harmonics, length)


def off_harmonic_ratio(output, cycles):
    """Energy of the DFT bins of output [B, N] that are not multiples of cycles [B] (DC left out),
    against all its bins but DC: the share of a steady tone's output that is not its harmonics."""
    power = torch.fft.rfft(output, dim=-1).abs() ** 2
    bins = torch.arange(power.shape[-1], device=output.device)
    on = (bins[None, :] % cycles[:, None]) == 0
    total = power[:, 1:].sum(dim=-1)
    off = (power * (~on)).sum(dim=-1)
    return off / (total + 1e-20)


def esr_numpy(output, target, coefficient=PRE_EMPHASIS):
    """Pre-emphasised ESR of whole signals, float64."""
    o = np.asarray(output, dtype=np.float64)
    t = np.asarray(target, dtype=np.float64)
    po = np.concatenate([o[:1], o[1:] - coefficient * o[:-1]])
    pt = np.concatenate([t[:1], t[1:] - coefficient * t[:-1]])
    return float(((pt - po) ** 2).sum() / max((pt ** 2).sum(), 1e-30))


def run_network(net, inputs, chunk=44100):
    """The network over whole signals from a cleared state: inputs [B, T, n] -> [B, T] numpy."""
    with torch.no_grad():
        x = torch.from_numpy(np.ascontiguousarray(inputs))
        if x.dim() == 2:
            x = x[None]
        state, outs = None, []
        for start in range(0, x.shape[1], chunk):
            y, state = net(x[:, start:start + chunk], state)
            outs.append(y)
        return torch.cat(outs, dim=1).numpy()


# ---------------------------------------------------------------------------------------------
# Training runs: the log with its progress bar, and checkpoints that a stop cannot leave half-written.

def log_line(path, text):
    line = time.strftime("%H:%M:%S ") + text
    print(line, flush=True)
    with open(path, "a") as f:
        f.write(line + "\n")


def progress_bar(fraction, width=24):
    filled = int(round(fraction * width))
    return "[" + "#" * filled + "." * (width - filled) + "] %3d%%" % int(100 * fraction)


def save_atomic(obj, path):
    temporary = path + ".partial"
    torch.save(obj, temporary)
    os.replace(temporary, path)


def read_json(path, default=None):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return default
