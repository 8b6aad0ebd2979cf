#!/usr/bin/python3
"""Writes the placeholder network weights into resources/models/.

Until the trained weights land, every pedal model and both spectral-shaper sets ship with small
deterministic weights made here. The files have exactly the layout of the trained ones, so the
runtime, the build's size check and the tests see the real format:

  model1.f32 .. model3.f32  2617 little-endian float32 values:
      inputWeights0[96] inputWeights1[96] bias[96] recurrentWeights[24 x 96] outputWeights[24] outputBias
  model4.f32, model5.f32    2809 values:
      inputWeights0[96] inputWeights1[96] inputWeights2[96] inputWeights3[96] bias[96]
      recurrentWeights[24 x 96] outputWeights[24] outputBias
  shaperA.f32, shaperB.f32  4914 values:
      inputWeights[96 x 11] recurrentWeights[96 x 32] inputBias[96] recurrentBias[96]
      outputWeights[18 x 32] outputBias[18]

Gate vectors are ordered i, f, g, o (24 entries each); recurrent weights are unit-major (the 96 gate
weights of hidden unit j are contiguous). Shaper matrices are row-major, gate rows r, z, n.

The placeholder networks are mostly small uniform noise from a fixed-seed generator (so every
weight is exercised), plus two hand-set units so that the product makes a usable sound meanwhile:
unit 0 is a memoryless soft clipper of the signal, and unit 1 is a constant whose output weight
cancels the network's output at silence (so the stored output bias adds no DC). The shaper sets
keep the band gains near 1 and the injections near 0.

The output biases are the stored values of the product and are kept by the trained weights too.

Deterministic: the generator is a plain splitmix64, the float32 rounding is IEEE round-to-nearest,
so running the script again reproduces the files bit for bit. Needs only the Python standard
library. Run from anywhere:  /usr/bin/python3 tools/weights/make_placeholder_weights.py
"""
import math
import os
import struct
import sys

HIDDEN = 24
GATES = 4 * HIDDEN
SHAPER_HIDDEN = 32
SHAPER_ROWS = 3 * SHAPER_HIDDEN
SHAPER_FEATURES = 11
SHAPER_OUTPUTS = 18

# The stored output biases are part of the drive core's voicing (resources/data/drive_voicing.json),
# which training/voicing.py reads.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "training"))
import voicing  # noqa: E402 (found through the path above)

OUTPUT_BIASES = voicing.OUTPUT_BIASES

MODELS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "models")


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def uniform(self, scale):
        """Uniform in [-scale, scale), from the top 53 bits."""
        return ((self.next() >> 11) / float(1 << 53) * 2.0 - 1.0) * scale

    def array(self, count, scale):
        return [self.uniform(scale) for _ in range(count)]


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def sigmoid(x):
    return 0.5 * math.tanh(0.5 * x) + 0.5


def silent_hidden_state(inputs, weights, bias, recurrent):
    """Hidden state the network settles to with constant inputs (float64 model of the cell)."""
    h = [0.0] * HIDDEN
    c = [0.0] * HIDDEN
    for _ in range(600):
        a = [bias[k] + sum(w[k] * v for w, v in zip(weights, inputs)) for k in range(GATES)]
        for j in range(HIDDEN):
            for k in range(GATES):
                a[k] += recurrent[j * GATES + k] * h[j]
        for j in range(HIDDEN):
            i, f = sigmoid(a[j]), sigmoid(a[HIDDEN + j])
            g, o = math.tanh(a[2 * HIDDEN + j]), sigmoid(a[3 * HIDDEN + j])
            c[j] = f * c[j] + i * g
            h[j] = o * math.tanh(c[j])
    return h


def model_weights(index):
    """Values of model `index` (1..5) in file order."""
    rng = SplitMix64(0x5175696C6C6D6B00 + index)
    input_count = 2 if index <= 3 else 4
    weights = [rng.array(GATES, 0.05) for _ in range(input_count)]
    bias = rng.array(GATES, 0.05)
    recurrent = rng.array(HIDDEN * GATES, 0.02)
    output = rng.array(HIDDEN, 0.02)
    output_bias = OUTPUT_BIASES[index - 1]

    def gate(name, unit):
        return "ifgo".index(name) * HIDDEN + unit

    # Unit 0: input and output gates open, forget gate closed, candidate tanh(2.5 x): a soft clip.
    bias[gate("i", 0)], bias[gate("f", 0)], bias[gate("o", 0)] = 4.0, -4.0, 4.0
    weights[0][gate("g", 0)] = 2.5
    # Unit 1: the same gates around a constant candidate; carries the DC correction below.
    bias[gate("i", 1)], bias[gate("f", 1)], bias[gate("o", 1)], bias[gate("g", 1)] = 4.0, -4.0, 4.0, 0.5
    for w in weights:
        w[gate("g", 1)] = 0.0
    for j in range(HIDDEN):
        recurrent[j * GATES + gate("g", 1)] = 0.0
    output[0] = 0.4

    # Silence: signal 0, conditioning 0 (models 1-3); level -4/3, ramp 1, sub-octave 0 (models 4-5).
    silent_inputs = [0.0, 0.0] if index <= 3 else [0.0, (20.0 * math.log10(0.00001) + 60.0) / 30.0, 1.0, 0.0]
    h = silent_hidden_state(silent_inputs, weights, bias, recurrent)
    rest = output_bias + sum(output[j] * h[j] for j in range(HIDDEN) if j != 1)
    output[1] = -rest / h[1]

    values = []
    for w in weights:
        values += w
    return values + bias + recurrent + output + [output_bias]


def shaper_weights(index):
    rng = SplitMix64(0x5368617065720000 + index)
    input_weights = rng.array(SHAPER_ROWS * SHAPER_FEATURES, 0.05)
    recurrent = rng.array(SHAPER_ROWS * SHAPER_HIDDEN, 0.05)
    input_bias = rng.array(SHAPER_ROWS, 0.05)
    recurrent_bias = rng.array(SHAPER_ROWS, 0.05)
    output = rng.array(SHAPER_OUTPUTS * SHAPER_HIDDEN, 0.02)
    # Band gains exp(0) = 1 (no change), injections exp(-5), about 0.007.
    output_bias = [0.0] * 9 + [-5.0] * 9
    return input_weights + recurrent + input_bias + recurrent_bias + output + output_bias


def write(name, values, expected):
    assert len(values) == expected, (name, len(values), expected)
    path = os.path.join(MODELS_DIR, name)
    with open(path, "wb") as f:
        f.write(struct.pack("<%df" % len(values), *[f32(v) for v in values]))
    print("%s: %d floats" % (os.path.relpath(path), len(values)))


def main():
    os.makedirs(MODELS_DIR, exist_ok=True)
    for index in range(1, 6):
        expected = 4 * HIDDEN * 3 + HIDDEN * GATES + HIDDEN + 1 if index <= 3 else 4 * HIDDEN * 5 + HIDDEN * GATES + HIDDEN + 1
        write("model%d.f32" % index, model_weights(index), expected)
    for index, letter in enumerate("AB"):
        write("shaper%s.f32" % letter, shaper_weights(index), 1056 + 3072 + 96 + 96 + 576 + 18)


if __name__ == "__main__":
    main()
