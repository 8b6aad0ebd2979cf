// The 24-unit LSTM cell of the pedal models: its per-channel state and one step, written for
// 4-wide single-precision vectors.
#pragma once

#include "ModelWeights.h"

#include <array>

struct LstmState
{
    const ModelRecord* record = nullptr;
    alignas(16) std::array<float, lstmGateRows> effectiveBias{}; // bias + conditioning (models 1-3)
    alignas(16) std::array<float, lstmHiddenSize> hidden{};
    alignas(16) std::array<float, lstmHiddenSize> cell{};
};

// The gate input of one step: 4H floats, 16-byte aligned.
struct alignas(16) GateVector
{
    float values[lstmGateRows];
};

namespace PedalNetwork
{
// One LSTM step. On entry `gates` holds the input part of every gate row (bias and input weights
// times inputs); the step adds the recurrent part, applies the activations, updates the hidden and
// cell states and returns the dense output. `gates` is used as scratch.
float step(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept;

// effectiveBias = inputWeights1 x conditioning + bias.
void setConditioning(const ModelRecord& record, LstmState& state, float conditioning) noexcept;

// Input part of models 1-3: effectiveBias + inputWeights0 x signal.
void conditionedInput(const ModelRecord& record, const LstmState& state, float signal,
                      GateVector& gates) noexcept;

// Input part of models 4-5: bias + w0 x signal + w1 x level + w2 x ramp + w3 x subOctave, in this order.
void shapedInput(const ModelRecord& record, float signal, float level, float ramp, float subOctave,
                 GateVector& gates) noexcept;

// Multiply-adds of one step of models 1-3 (input part, recurrent part, dense output), for the
// benchmark's comparison with the machine's peak.
constexpr int multiplyAddsPerStep = lstmGateRows + lstmHiddenSize * lstmGateRows + lstmHiddenSize;
} // namespace PedalNetwork
