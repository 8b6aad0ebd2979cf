// The shipped pedal networks against PyTorch, which trained them: stored held-out inputs run
// through the plug-in's networks from a reset must give PyTorch's stored outputs to within 1e-3.
// The stored data (tests/data/parity, written by training/export.py) belongs to the weights in
// resources/models: shipping new weights remakes it.
#include "dsp/drive/PedalModels.h"
#include "helpers/SoundPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::vector<float> readFloats(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        const std::uint32_t bits =
            b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        std::memcpy(&values[i], &bits, 4);
    }
    return values;
}
} // namespace

class PedalWeightsParity : public ::testing::TestWithParam<Sound>
{
};

TEST_P(PedalWeightsParity, RuntimeMatchesPyTorchWithin1e3)
{
    const Sound sound = GetParam();
    ModelWeights::load();
    // Stored per network, as the weight files: model1.f32 .. model5.f32.
    const auto data = readFloats(std::string(QUILLMARK_TEST_DATA_DIR) + "/parity/model" +
                                 std::to_string(Sounds::networkIndex(sound) + 1) + ".f32");
    ASSERT_GE(data.size(), 2u);
    const auto cases = static_cast<size_t>(data[0]);
    const auto length = static_cast<size_t>(data[1]);
    ASSERT_GT(cases, 0u);
    ASSERT_EQ(data.size(), 2 + cases * (1 + 2 * length));

    for (size_t c = 0; c < cases; ++c)
    {
        const float* record = data.data() + 2 + c * (1 + 2 * length);
        const float conditioning = record[0];
        const float* input = record + 1;
        const float* expected = record + 1 + length;

        PedalModel network;
        network.resetModel(sound);
        if (Sounds::isPedal(sound))
            network.setConditioning(conditioning);
        float largest = 0.0f, signal = 0.0f;
        size_t worst = 0;
        for (size_t i = 0; i < length; ++i)
        {
            const float y = Sounds::isPedal(sound) ? network.stepModel(input[i])
                                                   : network.stepShapedModel(input[i], 44100.0);
            const float difference = std::abs(y - expected[i]);
            if (difference > largest)
            {
                largest = difference;
                worst = i;
            }
            signal = std::max(signal, std::abs(expected[i]));
        }
        EXPECT_LT(largest, 1e-3f) << sound << " case " << c << " sample " << worst;
        // The case exercises the network: its output moves well beyond the tolerance.
        EXPECT_GT(signal, 0.05f) << sound << " case " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryNetwork, PedalWeightsParity,
                         ::testing::Values(Sound::fuzz, Sound::mouse, Sound::wooly, Sound::saw, Sound::bassy),
                         [](const testing::TestParamInfo<Sound>& test) { return nameOf(test.param); });
