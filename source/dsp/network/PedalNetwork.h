// The 24-unit LSTM cell of the pedal models: its per-channel state and one step. The step runs on
// one of several instruction-set paths, chosen once from the processor: the portable four-wide path
// (SSE2 on x86-64, the results the networks are pinned to) and, where the processor has them, 8-wide
// AVX2 with fused multiply-adds and 16-wide AVX-512.
#pragma once

#include "dsp/network/ModelWeights.h"

#include <array>
#include <vector>

struct LstmState
{
    const ModelRecord* record = nullptr;
    alignas(64) std::array<float, lstmGateRows> effectiveBias{}; // bias + conditioning (models 1-3)
    alignas(64) std::array<float, lstmHiddenSize> hidden{};
    alignas(64) std::array<float, lstmHiddenSize> cell{};
};

// The gate input of one step: 4H floats, cache-line aligned like the state above, so that the
// wider paths' loads never straddle two lines.
struct alignas(64) GateVector
{
    float values[lstmGateRows];
};

namespace PedalNetwork
{
// One LSTM step. On entry `gates` holds the input part of every gate row (bias and input weights
// times inputs); the step adds the recurrent part, applies the activations, updates the hidden and
// cell states and returns the dense output. `gates` is used as scratch.
float step(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept;

// Models 1-3: conditionedInput and step in one, the input part never leaving the registers. The
// same results as the two calls on every path.
float conditionedStep(const ModelRecord& record, LstmState& state, float signal) noexcept;

// effectiveBias = inputWeights1 x conditioning + bias.
void setConditioning(const ModelRecord& record, LstmState& state, float conditioning) noexcept;

// Input part of models 1-3: effectiveBias + inputWeights0 x signal.
void conditionedInput(const ModelRecord& record, const LstmState& state, float signal,
                      GateVector& gates) noexcept;

// Input part of models 4-5: bias + w0 x signal + w1 x level + w2 x ramp + w3 x subOctave, in this order.
void shapedInput(const ModelRecord& record, float signal, float level, float ramp, float subOctave,
                 GateVector& gates) noexcept;

// The instruction-set paths of the step and its input parts.
//
// How far a wider path may stray from the SSE2 path. Both compute the same sums and the same
// rational tanh with the same clamp; the wider paths round once per fused multiply-add where SSE2
// rounds the product and the sum, the AVX-512 path adds the recurrent sum in two halves, and both
// sum the dense output in another order. With u = 2^-24 and, from equal states and inputs (|h| < 1,
// |signal| <= 1), to first order:
//  - a gate input a_k = b_k + sum of its input and recurrent terms (26 terms) is within 26 u S_k of
//    the exact sum on either path, S_k = |b_k| + sum |w_k| + sum_j |W_jk|, so the paths differ by at
//    most 52 u S_k = 3.1e-6 S_k. The shipped weights have S_k <= 19.5: |da| <= 6.1e-5;
//  - tanh has slope <= 1 and the sigmoid <= 1/4; evaluating the rational with fused steps moves it by
//    a few ulps of 1 (< 1e-6). So |dg| <= 6.2e-5 and |di|, |df|, |do| <= 1.6e-5;
//  - c = f c' + i g: |dc| <= |c'| |df| + |di| + |dg| <= 8e-5 + 1.6e-5 |c'|;
//    h = o t(c): |dh| <= |do| + |dc| <= 1e-4 + 1.6e-5 |c'|;
//  - y = b + sum w_j h_j: |dy| <= sum |w_j| |dh| + 48 u sum |w_j h_j|; the shipped output weights
//    have sum |w_j| <= 2.2, so |dy| <= 2.2e-4 + 3.5e-5 max |c'|, below 3e-4 for |c'| < 2.
// These are worst cases in which every rounding leans the same way; the measured differences are
// about a thousand times smaller (1.2e-7 per step in the output, 5e-7 in h). Over a long run the
// state carries them forward, but the forget gate (f < 1) keeps them from growing: the tests hold
// every path to the bound above step by step on all five models, and to 1e-3 (the networks' own
// tolerance against their training) over 20000 steps with the state carried (measured < 5e-7).
enum class Path
{
    sse2,
    avx2,
    avx512
};

// "SSE2", "AVX2", "AVX512".
const char* pathName(Path path) noexcept;

// The paths this processor runs, the portable one first. For tests and the benchmark.
std::vector<Path> availablePaths();

// The best path this processor runs: the default, detected once.
Path bestPath() noexcept;

// The path in use. Thread-safe; until setPath is called, the best path.
Path activePath() noexcept;

// Makes every later step use `path`, for tests and the benchmark; false (and no change) when the
// processor does not run it.
bool setPath(Path path) noexcept;

// Multiply-adds of one step of models 1-3 (input part, recurrent part, dense output), for the
// benchmark's comparison with the machine's peak.
constexpr int multiplyAddsPerStep = lstmGateRows + lstmHiddenSize * lstmGateRows + lstmHiddenSize;
} // namespace PedalNetwork
