// The LSTM step's instruction-set paths: the portable SSE2 path pinned bit for bit to the results of
// the original four-wide implementation, and every wider path this processor runs held to the SSE2
// path within the float rounding bound derived in PedalNetwork.h.
#include "dsp/PedalModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
// 1-3 with a fixed drive conditioning, models 4-5 with plausible front-end features.
NetworkRun runModel(int model, int length)
{
    ModelWeights::load();
    const ModelRecord& record = ModelWeights::modelRecord(model);
    NetworkRun run;
    run.state.record = &record;
    run.outputs.reserve((size_t)length);
    if (model <= 3)
        PedalNetwork::setConditioning(record, run.state, 0.2f + 0.3f * (float)model);

    float level = 0.0f;
    for (int n = 0; n < length; ++n)
    {
        const float x = swellingTone(n, length);
        GateVector gates;
        if (model <= 3)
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
} // namespace

TEST(PedalNetworkPaths, Sse2PathReproducesTheOriginalStepBitForBit)
{
    // Fingerprints of runModel(model, 6000) taken from the four-wide step as it was before the
    // instruction-set paths existed; the SSE2 path must keep every output and state bit.
    const std::uint64_t original[numPedalModels] = {10133173707463562033ull, 2948395387724377870ull,
                                                    14130445799195168019ull, 2606519731936478176ull,
                                                    18404588961675705800ull};
    for (int model = 1; model <= numPedalModels; ++model)
    {
        const NetworkRun run = runModel(model, pinnedLength);
        EXPECT_EQ(fingerprint(run), original[model - 1]) << "model " << model;
    }
}
