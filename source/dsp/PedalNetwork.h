// The 24-unit LSTM cell of the pedal models: its per-channel state and one step. The step runs on
// one of several instruction-set paths, chosen once from the processor: the portable four-wide path
// (SSE2 on x86-64, the results the networks are pinned to) and, where the processor has them, 8-wide
// AVX2 with fused multiply-adds and 16-wide AVX-512.
#pragma once

#include "ModelWeights.h"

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
// rational tanh; the wider paths round once per fused multiply-add where SSE2 rounds the product
// and the sum, and sum the dense output in another order. With eps = 2^-24 (half an ulp):
//  - a gate input a = b + sum_j w_j h_j (|h_j| < 1) differs by at most about
//    2 * 25 * eps * (|b| + sum_j |w_j|), which for the shipped weights (row sums of |w| below ~8)
//    is under 1e-5;
//  - tanh and sigmoid have slopes at most 1 and 1/4, and the rational evaluated with fused steps
//    differs from the unfused one by a few ulps of 1 (below 1e-6), so every activation moves by
//    at most ~1e-5, c by about the same times (1 + |c|), h by the same again;
//  - the output y = b + sum w_j h_j then differs by at most sum |w_j| * 1e-5 plus the reordered
//    sum's 24 * eps * sum |w_j h_j|: with the shipped output weights (sum |w_j| below ~4), below
//    5e-5 per step from equal states.
// Over a long run the state carries the differences forward, but the cell forgets them (f < 1), so
// they stay of the same order instead of growing. The tests hold every path to 1e-4 per step from
// equal states on random and real weights, and to 1e-3 (the networks' own parity tolerance
// against their training) over thousands of steps of every shipped model with the state carried.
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
