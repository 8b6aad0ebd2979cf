// The pedal networks' constant weights: the embedded weight files, copied once into aligned tables,
// and the records that point into them (five LSTM models and two spectral-shaper sets).
#pragma once

#include "dsp/drive/Sound.h"

#include <cstddef>

// Network sizes.
constexpr int lstmHiddenSize = 24;                   // H, hidden units of every model
constexpr int lstmGateRows = 4 * lstmHiddenSize;     // gates i, f, g, o of every unit
constexpr int shaperHiddenSize = 32;                 // GRU units of the spectral shaper
constexpr int shaperGateRows = 3 * shaperHiddenSize; // reset, update and candidate rows
constexpr int shaperFeatures = 11;                   // nine band energies, level, onset ramp
constexpr int shaperInputStride = 12;                // input rows padded to a multiple of four in memory
constexpr int shaperOutputs = 18;                    // nine band gains, nine band injections

// One sound's network. Gate vectors hold lstmGateRows floats in the order i, f, g, o; the recurrent
// weights are unit-major (the gate weights of hidden unit j at j * 4H .. j * 4H + 4H - 1), so that
// one step can add a hidden unit's contribution to 16 gate rows with four 4-wide operations.
// All arrays are 16-byte aligned (the model tables 64-byte aligned).
struct ModelRecord
{
    int hiddenSize = lstmHiddenSize;
    const float* inputWeights0 = nullptr; // the signal
    const float* inputWeights1 = nullptr; // pedal sounds: drive conditioning; synth sounds: level
    const float* inputWeights2 = nullptr; // onset ramp (synth sounds only)
    const float* inputWeights3 = nullptr; // sub-octave (synth sounds only)
    const float* bias = nullptr;
    const float* recurrentWeights = nullptr; // hiddenSize x 4H, unit-major
    const float* outputWeights = nullptr;    // hiddenSize
    float outputBias = 0.0f;
};

// One spectral-shaper set. Gate rows 0..31 reset gate, 32..63 update gate, 64..95 candidate.
// In memory each input row holds shaperInputStride floats, the last one 0 (the file stores 11).
struct ShaperWeights
{
    const float* inputWeights = nullptr;     // 96 rows x shaperInputStride, row-major
    const float* recurrentWeights = nullptr; // 96 x 32, row-major
    const float* inputBias = nullptr;        // 96
    const float* recurrentBias = nullptr;    // 96
    const float* outputWeights = nullptr;    // 18 x 32, row-major
    const float* outputBias = nullptr;       // 18
};

namespace ModelWeights
{
// Floats per weight file, in the file order of the fields above (the output bias last).
constexpr std::size_t plainModelFloats =
    lstmGateRows * 3 + lstmHiddenSize * lstmGateRows + lstmHiddenSize + 1;
constexpr std::size_t shapedModelFloats =
    lstmGateRows * 5 + lstmHiddenSize * lstmGateRows + lstmHiddenSize + 1;
constexpr std::size_t shaperFloats = shaperGateRows * shaperFeatures + shaperGateRows * shaperHiddenSize +
                                     2 * shaperGateRows + shaperOutputs * shaperHiddenSize + shaperOutputs;

// Builds the tables from the embedded files on the first call (thread-safe); later calls cost a
// check. Called at construction and preparation of the drive core, so the copy never happens on
// the audio thread.
void load();

// The network of any sound but Warp.
const ModelRecord& modelRecord(Sound sound) noexcept;

// The spectral-shaper set of a synth sound (set A for Saw, set B for Bassy).
const ShaperWeights& shaperWeights(Sound sound) noexcept;
} // namespace ModelWeights
