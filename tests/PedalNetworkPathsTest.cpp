// The LSTM step's instruction-set paths: the portable SSE2 path pinned bit for bit to the results of
// the original four-wide implementation, and every wider path this processor runs held to the SSE2
// path within the float rounding bound derived in PedalNetwork.h.
#include "dsp/drive/PedalModels.h"
#include "dsp/network/NetworkMath.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr int H = lstmHiddenSize;
constexpr double pi = 3.14159265358979323846;

// A loud, slowly swelling two-partial tone: from a whisper to well past full scale, so that the gates
// saturate and the tanh clamp is reached in the late steps.
float swellingTone(int n, int length)
{
    const double t = (double)n / 44100.0;
    const double amplitude = 0.02 + 3.0 * (double)n / (double)length;
    return (float)(amplitude * (std::sin(2.0 * pi * 110.0 * t) + 0.5 * std::sin(2.0 * pi * 330.0 * t + 0.3)));
}

struct NetworkRun
{
    std::vector<float> outputs;
    LstmState state;
};

// Runs real model `model` from a reset on the swelling tone through PedalNetwork directly: models
// 1-3 with a fixed drive conditioning (through conditionedInput and step, or the fused
// conditionedStep), models 4-5 with plausible front-end features.
NetworkRun runModel(int model, int length, bool fused = false)
{
    ModelWeights::load();
    const ModelRecord& record = ModelWeights::modelRecord(Sounds::fromIndex(model));
    NetworkRun run;
    run.state.record = &record;
    run.outputs.reserve((size_t)length);
    if (Sounds::isPedal(Sounds::fromIndex(model)))
        PedalNetwork::setConditioning(record, run.state, 0.2f + 0.3f * (float)model);

    float level = 0.0f;
    for (int n = 0; n < length; ++n)
    {
        const float x = swellingTone(n, length);
        if (Sounds::isPedal(Sounds::fromIndex(model)) && fused)
        {
            run.outputs.push_back(PedalNetwork::conditionedStep(record, run.state, x));
            continue;
        }
        GateVector gates;
        if (Sounds::isPedal(Sounds::fromIndex(model)))
        {
            PedalNetwork::conditionedInput(record, run.state, x, gates);
        }
        else
        {
            level += 0.01f * (std::abs(x) - level);
            const float ramp = (float)(n % 11025) / 11025.0f;
            const float subOctave = (n / 200) % 2 == 0 ? 1.0f : -1.0f;
            PedalNetwork::shapedInput(record, x, level, ramp, subOctave, gates);
        }
        run.outputs.push_back(PedalNetwork::step(record, run.state, gates));
    }
    return run;
}

// FNV-1a over the bit patterns of every output and the final hidden and cell states.
std::uint64_t fingerprint(const NetworkRun& run)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    };
    for (float y : run.outputs)
        add(y);
    for (int j = 0; j < H; ++j)
    {
        add(run.state.hidden[(size_t)j]);
        add(run.state.cell[(size_t)j]);
    }
    return hash;
}

constexpr int pinnedLength = 6000;

// Puts the process-wide path back to what it was, whatever a test chose.
class PedalNetworkPaths : public ::testing::Test
{
protected:
    void TearDown() override { PedalNetwork::setPath(previous); }

    static void use(PedalNetwork::Path path) { ASSERT_TRUE(PedalNetwork::setPath(path)); }

    const PedalNetwork::Path previous = PedalNetwork::activePath();
};
} // namespace

TEST_F(PedalNetworkPaths, Sse2PathReproducesTheOriginalStepBitForBit)
{
    use(PedalNetwork::Path::sse2);
    // Fingerprints of runModel(model, 6000) with the shipped weights: first taken from the
    // four-wide step as it was before the instruction-set paths existed, and taken again from this
    // path, its code unchanged, whenever new weights ship. The SSE2 path must keep every output and
    // state bit.
    const std::uint64_t original[Sounds::numNetworks] = {7306332920674110177ull, 6127538359735355663ull,
                                                         16055661589880373030ull, 5811338382909342858ull,
                                                         16305093013639972272ull};
    for (int model = 1; model <= Sounds::numNetworks; ++model)
    {
        const NetworkRun run = runModel(model, pinnedLength);
        EXPECT_EQ(fingerprint(run), original[model - 1]) << "model " << model;
    }
}

TEST_F(PedalNetworkPaths, ConditionedStepIsInputPartThenStepBitForBitOnEveryPath)
{
    for (const auto path : PedalNetwork::availablePaths())
    {
        use(path);
        for (int model = 1; model <= 3; ++model)
            EXPECT_EQ(fingerprint(runModel(model, 2000, true)), fingerprint(runModel(model, 2000)))
                << PedalNetwork::pathName(path) << " model " << model;
    }
}

namespace
{
// The first-order worst case of PedalNetwork.h for the shipped weights, per step from equal states
// (with c' the cell before the step), and the long-run tolerance: the networks' own tolerance
// against their training.
float outputBound(float previousCell)
{
    return 2.2e-4f + 3.5e-5f * previousCell;
}
float hiddenBound(float previousCell)
{
    return 1e-4f + 1.6e-5f * previousCell;
}
float cellBound(float previousCell)
{
    return 8e-5f + 1.6e-5f * previousCell;
}
constexpr float runTolerance = 1e-3f;

std::vector<PedalNetwork::Path> widerPaths()
{
    auto paths = PedalNetwork::availablePaths();
    paths.erase(std::remove(paths.begin(), paths.end(), PedalNetwork::Path::sse2), paths.end());
    return paths;
}

struct Difference
{
    float output = 0.0f, hidden = 0.0f, cell = 0.0f;
    float previousCell = 0.0f; // largest |c| before the step
};

// Steps `state` on `path`, from the same state and input as the SSE2 step, which carries on.
Difference stepBoth(PedalNetwork::Path path, int model, LstmState& state, float x)
{
    const ModelRecord& record = *state.record;
    const auto stepOn = [&](PedalNetwork::Path p, LstmState& s)
    {
        PedalNetwork::setPath(p);
        GateVector gates;
        if (Sounds::isPedal(Sounds::fromIndex(model)))
            PedalNetwork::conditionedInput(record, s, x, gates);
        else
            PedalNetwork::shapedInput(record, x, 0.5f * std::abs(x), 0.25f, x > 0.0f ? 1.0f : -1.0f, gates);
        return PedalNetwork::step(record, s, gates);
    };
    LstmState wide = state;
    Difference d;
    for (float c : state.cell)
        d.previousCell = std::max(d.previousCell, std::abs(c));
    const float reference = stepOn(PedalNetwork::Path::sse2, state);
    const float output = stepOn(path, wide);
    d.output = std::abs(output - reference);
    for (int j = 0; j < H; ++j)
    {
        d.hidden = std::max(d.hidden, std::abs(wide.hidden[(size_t)j] - state.hidden[(size_t)j]));
        d.cell = std::max(d.cell, std::abs(wide.cell[(size_t)j] - state.cell[(size_t)j]));
    }
    return d;
}
} // namespace

TEST_F(PedalNetworkPaths, ThisProcessorListsThePortablePathFirstAndDefaultsToTheBest)
{
    const auto paths = PedalNetwork::availablePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), PedalNetwork::Path::sse2);
    EXPECT_EQ(paths.back(), PedalNetwork::bestPath());
    for (const auto path : {PedalNetwork::Path::sse2, PedalNetwork::Path::avx2, PedalNetwork::Path::avx512})
    {
        const bool listed = std::find(paths.begin(), paths.end(), path) != paths.end();
        EXPECT_EQ(PedalNetwork::setPath(path), listed) << PedalNetwork::pathName(path);
        if (listed)
        {
            EXPECT_EQ(PedalNetwork::activePath(), path);
        }
    }
}

TEST_F(PedalNetworkPaths, WiderPathsAgreeWithSse2WithinRoundingStepByStep)
{
    for (const auto path : widerPaths())
    {
        for (int model = 1; model <= Sounds::numNetworks; ++model)
        {
            SCOPED_TRACE(std::string(PedalNetwork::pathName(path)) + " model " + std::to_string(model));
            LstmState state;
            state.record = &ModelWeights::modelRecord(Sounds::fromIndex(model));
            PedalNetwork::setConditioning(*state.record, state, 0.8f);
            Difference largest;
            for (int n = 0; n < 3000; ++n)
            {
                // |signal| < 1, as the bound assumes.
                const Difference d = stepBoth(path, model, state, 0.2f * swellingTone(n, 3000));
                ASSERT_LE(d.output, outputBound(d.previousCell)) << "step " << n;
                ASSERT_LE(d.hidden, hiddenBound(d.previousCell)) << "step " << n;
                ASSERT_LE(d.cell, cellBound(d.previousCell)) << "step " << n;
                largest.output = std::max(largest.output, d.output);
                largest.hidden = std::max(largest.hidden, d.hidden);
                largest.cell = std::max(largest.cell, d.cell);
                largest.previousCell = std::max(largest.previousCell, d.previousCell);
            }
            // The run drove the cells well away from zero, where the bound is tightest.
            EXPECT_GT(largest.previousCell, 0.5f);
            std::cout << PedalNetwork::pathName(path) << " model " << model << " per step: output "
                      << largest.output << " hidden " << largest.hidden << " cell " << largest.cell << "\n";
        }
    }
}

TEST_F(PedalNetworkPaths, WiderPathsStayCloseToSse2OverLongRunsOfEveryModel)
{
    constexpr int length = 20000;
    use(PedalNetwork::Path::sse2);
    std::vector<NetworkRun> reference;
    for (int model = 1; model <= Sounds::numNetworks; ++model)
        reference.push_back(runModel(model, length));

    for (const auto path : widerPaths())
    {
        use(path);
        for (int model = 1; model <= Sounds::numNetworks; ++model)
        {
            const NetworkRun run = runModel(model, length, true);
            const auto& expected = reference[(size_t)model - 1].outputs;
            float largest = 0.0f, signal = 0.0f;
            for (size_t n = 0; n < expected.size(); ++n)
            {
                largest = std::max(largest, std::abs(run.outputs[n] - expected[n]));
                signal = std::max(signal, std::abs(expected[n]));
            }
            EXPECT_LT(largest, runTolerance) << PedalNetwork::pathName(path) << " model " << model;
            EXPECT_NE(fingerprint(run), fingerprint(reference[(size_t)model - 1]))
                << PedalNetwork::pathName(path) << " ran the SSE2 step";
            EXPECT_GT(signal, 0.05f); // the run exercises the network
            std::cout << PedalNetwork::pathName(path) << " model " << model << " over " << length
                      << " steps: largest output difference " << largest << "\n";
        }
    }
}

// Gate inputs at the edges of the tanh: zero, inside and outside the 0.0004 band where it returns
// its argument, near and beyond the clamp at +-7.905, huge, each in every lane position (a record
// whose only non-zero weights are the bias, so that a = bias exactly).
TEST_F(PedalNetworkPaths, WiderPathsAgreeAtTheEdgesOfTheActivations)
{
    const float edges[] = {0.0f, -0.0f, 0.0003999f, -0.0003999f, 0.0004001f, -0.00045f, 1.0f,   -2.5f,
                           7.9f, -7.9f, 7.90532f,   -7.91f,      8.0f,       -12.0f,    1.0e4f, -1.0e30f};
    alignas(64) std::array<float, lstmGateRows> bias{}, zeroGates{};
    alignas(64) std::array<float, H * lstmGateRows> zeroRecurrent{};
    alignas(64) std::array<float, H> outputWeights{};
    outputWeights.fill(1.0f);
    for (int shift = 0; shift < 16; ++shift)
    {
        for (int k = 0; k < lstmGateRows; ++k)
            bias[(size_t)k] = edges[(k + shift) % 16];
        ModelRecord record;
        record.inputWeights0 = record.inputWeights1 = zeroGates.data();
        record.bias = bias.data();
        record.recurrentWeights = zeroRecurrent.data();
        record.outputWeights = outputWeights.data();

        for (const auto path : widerPaths())
        {
            SCOPED_TRACE(std::string(PedalNetwork::pathName(path)) + " shift " + std::to_string(shift));
            LstmState state;
            state.record = &record;
            PedalNetwork::setConditioning(record, state, 0.0f);
            // The sums are exact here, so only the rational's evaluation differs (a few ulps of 1 per
            // activation): h and c within 1e-6 per step, the output (24 unit weights) within 3e-5.
            for (int n = 0; n < 3; ++n) // the second and third steps start from a saturated cell
            {
                const Difference d = stepBoth(path, 1, state, 0.0f);
                EXPECT_LT(d.output, 3e-5f);
                EXPECT_LT(d.hidden, 1e-6f);
                EXPECT_LT(d.cell, 1e-6f * (float)(n + 1));
            }
        }
    }
}

// The networks' tanh is Eigen's float tanh bit for bit: the four-wide form against Eigen's
// vectorised one through its public array API, several vectors at once (tanhEach) as well as one,
// and the single-value form against Eigen's scalar one; both sides of the 0.0004 band and of the
// clamp, zeros, infinities, a NaN and a subnormal, in every lane and every vector position.
TEST(NetworkMath, TanhIsEigensFloatTanhBitForBitIncludingItsEdges)
{
    const float edges[] = {0.0f,
                           -0.0f,
                           0.0003999f,
                           -0.0004f,
                           0.00041f,
                           0.37f,
                           -1.5f,
                           7.9053f,
                           -7.90532f,
                           9.0f,
                           1.0e30f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(),
                           1.0e-39f,
                           -3.25f};
    constexpr int count = 3;
    using Lanes::Float4;
    for (int shift = 0; shift < 16; ++shift)
    {
        alignas(16) float in[count * 4], one[count * 4], each[count * 4], single[count * 4];
        Float4 vectors[count];
        for (int k = 0; k < count * 4; ++k)
        {
            in[k] = edges[(k + shift) % 16];
            single[k] = NetworkMath::tanh(in[k]);
        }
        for (int p = 0; p < count; ++p)
        {
            vectors[p] = Float4::loadAligned(in + 4 * p);
            Lanes::storeAligned(one + 4 * p, NetworkMath::tanh(vectors[p]));
        }
        NetworkMath::tanhEach(vectors);
        for (int p = 0; p < count; ++p)
            Lanes::storeAligned(each + 4 * p, vectors[p]);

        alignas(16) float eigenVector[count * 4], eigenScalar[count * 4];
        for (int p = 0; p < count; ++p)
        {
            const Eigen::Array4f result = Eigen::Map<const Eigen::Array4f>(in + 4 * p).tanh();
            std::memcpy(eigenVector + 4 * p, result.data(), sizeof(float) * 4);
        }
        for (int k = 0; k < count * 4; ++k)
            eigenScalar[k] = Eigen::Array<float, 1, 1>(in[k]).tanh()(0);

        EXPECT_EQ(std::memcmp(one, eigenVector, sizeof one), 0) << "shift " << shift;
        EXPECT_EQ(std::memcmp(each, eigenVector, sizeof each), 0) << "shift " << shift;
        EXPECT_EQ(std::memcmp(single, eigenScalar, sizeof single), 0) << "shift " << shift;
    }
}
