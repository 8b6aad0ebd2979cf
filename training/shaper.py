"""The spectral shaper of models 4 and 5 (a 32-unit GRU run every 512 model samples that sets, per
octave band, how much of the LSTM's output to add or remove and how much of a synthetic component
to inject), computed on whole signals.

Because the shaper's GRU only looks at the input's band energies, the level L and the ramp c, its
frames can be computed ahead of the LSTM; the band filters are linear, so every per-sample part is
a filter over a whole signal (float64 here, float32 in the plug-in).

Weight file (shaperA.f32 for model 4, shaperB.f32 for model 5), little-endian float32:
  inputWeights[96 x 11] recurrentWeights[96 x 32] inputBias[96] recurrentBias[96]
  outputWeights[18 x 32] outputBias[18]
row-major, gate rows r, z, n: exactly torch's GRU weight_ih_l0, weight_hh_l0, bias_ih_l0,
bias_hh_l0 and a dense layer's weight and bias.
"""
import os

import numpy as np
import torch
from scipy.signal import lfilter

import qmnet
import voicing

BANDS = len(voicing.TABLES["shaperBands"])
FRAME = voicing.TABLES["shaperFramePeriod"]
HIDDEN = 32
FEATURES = 11
OUTPUTS = 18
# The shaper's voicing as the plug-in has it (resources/data/drive_voicing.json).
ENERGY_K = voicing.TABLES["shaperEnergyCoefficient"]
GAIN_K = voicing.TABLES["shaperGainCoefficient"]
SQUARE_DRIVE = voicing.TABLES["shaperSquareDrive"]
OUTPUT_CAP = voicing.TABLES["shaperOutputCap"]
ENERGY_FLOOR = voicing.TABLES["shaperEnergyFloor"]
SUB_OCTAVE_BANDS = voicing.TABLES["shaperSubOctaveBands"]

# Octave-spaced band-pass sections (centres 40 x 2^b Hz at 44.1 kHz, Q about sqrt 2): b0, b1, b2, a1, a2.
BAND_TABLE = np.array(voicing.TABLES["shaperBands"], dtype=np.float64)


def band(signal, b):
    row = BAND_TABLE[b]
    return lfilter(row[:3], [1.0, row[3], row[4]], np.asarray(signal, dtype=np.float64))


def bands(signal):
    return np.stack([band(signal, b) for b in range(BANDS)])


def frame_features(x, level, ramp):
    """GRU inputs [frames, 11] and the sample index each frame's update follows."""
    energy = np.stack([lfilter([ENERGY_K], [1.0, -(1.0 - ENERGY_K)], band(x, b) ** 2) for b in range(BANDS)])
    ends = np.arange(FRAME - 1, len(x), FRAME)
    features = np.concatenate([np.log10(energy[:, ends].T + ENERGY_FLOOR) / 3.0 + 1.0,
                               level[ends, None], ramp[ends, None]], axis=1)
    return features.astype(np.float32), ends


def synthetic(x, sub_octave):
    """Per band, the component the shaper can inject: the sub-octave square in the three lowest
    bands, a near-square copy of the input above."""
    square = np.tanh(SQUARE_DRIVE * np.asarray(x, dtype=np.float64))
    return np.stack([band(sub_octave if b < SUB_OCTAVE_BANDS else square, b) for b in range(BANDS)])


class ShaperNet(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.gru = torch.nn.GRU(FEATURES, HIDDEN, batch_first=True)
        self.dense = torch.nn.Linear(HIDDEN, OUTPUTS)
        # Start as no change: band gains exp(0) = 1 and injections exp(-9), about 1e-4.
        with torch.no_grad():
            self.dense.weight.mul_(0.01)
            self.dense.bias.copy_(torch.tensor([0.0] * BANDS + [-9.0] * BANDS))

    def forward(self, features, state=None):
        hidden, state = self.gru(features, state)
        return torch.clamp(torch.exp(self.dense(hidden)), max=OUTPUT_CAP), state


def shaper_values(net):
    parts = [net.gru.weight_ih_l0, net.gru.weight_hh_l0, net.gru.bias_ih_l0, net.gru.bias_hh_l0,
             net.dense.weight, net.dense.bias]
    return np.concatenate([p.detach().double().numpy().reshape(-1) for p in parts]).astype("<f4")


def load_shaper(path):
    values = np.fromfile(path, dtype="<f4").astype(np.float32)
    net = ShaperNet()
    sizes = [(3 * HIDDEN, FEATURES), (3 * HIDDEN, HIDDEN), (3 * HIDDEN,), (3 * HIDDEN,), (OUTPUTS, HIDDEN), (OUTPUTS,)]
    params = [net.gru.weight_ih_l0, net.gru.weight_hh_l0, net.gru.bias_ih_l0, net.gru.bias_hh_l0,
              net.dense.weight, net.dense.bias]
    at = 0
    with torch.no_grad():
        for p, shape in zip(params, sizes):
            n = int(np.prod(shape))
            p.copy_(torch.from_numpy(values[at:at + n].reshape(shape)))
            at += n
    assert at == values.size, (path, values.size)
    return net


def shaper_path(model, directory=None):
    return os.path.join(directory or qmnet.MODELS_DIR, "shaper%s.f32" % ("A" if model == 4 else "B"))


def frame_outputs(net, features):
    with torch.no_grad():
        out, _ = net(torch.from_numpy(features)[None])
    return out[0].numpy().astype(np.float64)


def smoothed_controls(outputs, ends, length):
    """Per-sample band gains and injections [18, length]: the targets a frame sets take effect
    from the next sample, and each control glides towards its target by GAIN_K per sample."""
    targets = np.empty((OUTPUTS, length))
    targets[:BANDS] = 1.0
    targets[BANDS:] = 0.0
    for f, end in enumerate(ends):
        targets[:, end + 1:] = outputs[f][:, None]
    start = np.array([1.0] * BANDS + [0.0] * BANDS)
    return np.stack([lfilter([GAIN_K], [1.0, -(1.0 - GAIN_K)], targets[k], zi=[(1.0 - GAIN_K) * start[k]])[0]
                     for k in range(OUTPUTS)])


def apply(net, lstm_output, x, level, ramp, sub_octave):
    """The shaped output of models 4-5 for whole signals (x, L, c, S at the model rate)."""
    features, ends = frame_features(x, level, ramp)
    outputs = frame_outputs(net, features) if len(ends) else np.zeros((0, OUTPUTS))
    controls = smoothed_controls(outputs, ends, len(x))
    q = bands(lstm_output)
    n = synthetic(x, sub_octave)
    return lstm_output + ((controls[:BANDS] - 1.0) * q + controls[BANDS:] * n).sum(axis=0)


def band_error_db(output, target, floor_db=-70.0):
    """Mean absolute difference (dB) of octave-band energies per 2048-sample frame, over the bands
    and frames where the target has energy above floor_db."""
    errors = []
    for b in range(BANDS):
        eo = band(output, b) ** 2
        et = band(target, b) ** 2
        n = len(eo) // 2048
        eo = eo[:n * 2048].reshape(n, 2048).mean(axis=1)
        et = et[:n * 2048].reshape(n, 2048).mean(axis=1)
        loud = 10 * np.log10(et + 1e-20) > floor_db
        errors.append(np.abs(10 * np.log10((eo[loud] + 1e-20) / (et[loud] + 1e-20))))
    return float(np.mean(np.concatenate(errors)))
