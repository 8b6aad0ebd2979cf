// The octave-up voice's transform against the framework's own portable one, which the voice was
// built on: the same bits, forward and inverse, at every size the voice can use and around them.
#include "dsp/common/ComplexFft.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cstring>
#include <random>
#include <vector>

TEST(ComplexFft, GivesTheFrameworksTransformBitForBit)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);

    for (int order = 1; order <= 12; ++order)
    {
        const int size = 1 << order;
        const juce::dsp::FFT framework(order);
        const Dsp::ComplexFft ours(order);
        ASSERT_EQ(ours.getSize(), size);

        for (bool inverse : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "size " << size << (inverse ? ", inverse" : ", forward"));
            // Noise at full scale, then a quiet one with exact zeros in it (the sign of a zero can
            // tell two orders of the same arithmetic apart).
            for (float scale : {1.0f, 1.0e-3f})
            {
                std::vector<float> input((size_t)(2 * size));
                for (size_t k = 0; k < input.size(); ++k)
                    input[k] = k % 7 == 3 && scale < 1.0f ? 0.0f : scale * sample(rng);

                std::vector<float> expected(input.size()), actual(input.size());
                framework.perform(reinterpret_cast<const juce::dsp::Complex<float>*>(input.data()),
                                  reinterpret_cast<juce::dsp::Complex<float>*>(expected.data()), inverse);
                ours.perform(input.data(), actual.data(), inverse);
                EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)));
                EXPECT_NE(actual, std::vector<float>(actual.size(), 0.0f));
            }
        }
    }
}
