// The Amp stage: compressor curve and detector, switch crossfade, untouched signal when off, and
// the equaliser sections designed at every supported sample rate.
#include "dsp/stages/AmpStage.h"
#include "helpers/StageTestSignals.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Runs the stage over whole signals in blocks; `onFrom` is the first sample at which Amp is on.
void runBlocks(AmpStage& stage, std::vector<float>& left, std::vector<float>& right, int onFrom,
               bool firstBlockOfPreparation = true, int block = blockSize)
{
    for (int offset = 0; offset < (int)left.size(); offset += block)
    {
        const int length = std::min(block, (int)left.size() - offset);
        stage.process(left.data() + offset, right.data() + offset, length, offset >= onFrom,
                      firstBlockOfPreparation && offset == 0);
    }
}

std::complex<double> responseAt(const Dsp::BiquadCoefficients& c, double frequency, double sampleRate)
{
    const auto z1 = std::polar(1.0, -StageTest::twoPi * frequency / sampleRate);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}
} // namespace

TEST(AmpStage, GainComputerIsASixToOneSoftKneeAtMinusTenDecibels)
{
    struct Case
    {
        float level;
        float reductionDb;
    };
    const Case cases[] = {
        {1.0f, 8.333333f}, // 10 dB over the threshold, 6:1
        {0.5f, 0.833333313f * (20.0f * std::log10(0.5f) + 10.0f)},
        {0.31622777f, 0.625f},   // at the threshold: the middle of the knee
        {0.26607251f, 0.15625f}, // 1.5 dB into the knee
        {0.2213095f, 0.0f},      // -13.1 dBFS, the knee's lower end
        {0.1f, 0.0f},
        {0.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AmpStage::gainReduction(c.level), c.reductionDb, 2e-4f) << "level " << c.level;
}

TEST(AmpStage, FullScaleSineSettlesAtTheReductionOfItsSaturatedPeakWithMatchingMakeup)
{
    AmpStage stage;
    stage.prepare({rate, (juce::uint32)blockSize, 2});

    // The detector sees the saturated signal, whose peak for a full-scale input is tanh(2.38864)/2.38864.
    const float saturatedPeak = std::tanh(2.38864f) / 2.38864f;
    const float peakReduction = AmpStage::gainReduction(saturatedPeak);
    ASSERT_NEAR(peakReduction, 1.943f, 0.01f);

    auto left = StageTest::sine(100.0, rate, (int)rate);
    auto right = left;
    runBlocks(stage, left, right, 0);

    // One more period sample by sample: the smoothed reduction rides just under the peak's value
    // (1 ms attack at each crest, 200 ms release between them) and the make-up follows it.
    auto tailLeft = StageTest::sine(100.0, rate, 480);
    auto tailRight = tailLeft;
    float lowest = 100.0f, highest = 0.0f;
    for (size_t i = 0; i < tailLeft.size(); ++i)
    {
        stage.process(&tailLeft[i], &tailRight[i], 1, true, false);
        lowest = std::min(lowest, stage.getReduction());
        highest = std::max(highest, stage.getReduction());
        EXPECT_NEAR(stage.getMakeup(), std::pow(10.0f, (9.5f - stage.getReduction()) / 20.0f), 1e-5f);
    }
    EXPECT_LE(highest, peakReduction);
    EXPECT_GT(highest, peakReduction - 0.15f);
    EXPECT_GT(lowest, 0.9f * peakReduction);
}

TEST(AmpStage, SilenceReleasesTheReductionWithTwoHundredMillisecondsAndSettlesAtNinePointFiveDecibels)
{
    AmpStage stage;
    stage.prepare({rate, (juce::uint32)blockSize, 2});
    auto left = StageTest::sine(100.0, rate, (int)rate);
    auto right = left;
    runBlocks(stage, left, right, 0);
    // A whole number of periods: the signal ends at a zero crossing, already releasing.
    const float start = stage.getReduction();
    ASSERT_GT(start, 1.0f);

    std::vector<float> silenceLeft((size_t)(0.2 * rate)), silenceRight(silenceLeft.size());
    runBlocks(stage, silenceLeft, silenceRight, 0, false);
    EXPECT_NEAR(stage.getReduction() / start, std::exp(-1.0f), 2e-3f);

    std::vector<float> longLeft((size_t)(8.0 * rate)), longRight(longLeft.size());
    runBlocks(stage, longLeft, longRight, 0, false);
    EXPECT_NEAR(stage.getMakeup(), std::pow(10.0f, 9.5f / 20.0f), 1e-4f);
}

TEST(AmpStage, OffFromTheStartNeverTouchesTheSignal)
{
    AmpStage stage;
    stage.prepare({rate, (juce::uint32)blockSize, 2});
    const auto inputLeft = StageTest::noise(4 * blockSize, 1);
    const auto inputRight = StageTest::noise(4 * blockSize, 2);
    auto left = inputLeft, right = inputRight;
    runBlocks(stage, left, right, (int)left.size());

    EXPECT_EQ(left, inputLeft);
    EXPECT_EQ(right, inputRight);
    EXPECT_FALSE(stage.isRunning());
}

TEST(AmpStage, SwitchingOnCrossfadesLinearlyOverTwentyMillisecondsFromClearedStates)
{
    const int fadeSamples = 960; // 20 ms at 48 kHz
    const auto inputLeft = StageTest::noise(4 * blockSize, 3);
    const auto inputRight = StageTest::noise(4 * blockSize, 4);

    // Off for the first block, on from the second.
    AmpStage switched;
    switched.prepare({rate, (juce::uint32)blockSize, 2});
    auto left = inputLeft, right = inputRight;
    runBlocks(switched, left, right, blockSize);

    // The fully processed signal from the same starting point: on from its own first block.
    AmpStage reference;
    reference.prepare({rate, (juce::uint32)blockSize, 2});
    std::vector<float> processedLeft(inputLeft.begin() + blockSize, inputLeft.end());
    std::vector<float> processedRight(inputRight.begin() + blockSize, inputRight.end());
    runBlocks(reference, processedLeft, processedRight, 0);

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_EQ(left[(size_t)i], inputLeft[(size_t)i]);
    }

    for (size_t i = 0; i < processedLeft.size(); ++i)
    {
        const float x = inputLeft[i + blockSize];
        const float difference = processedLeft[i] - x;
        if ((int)i < fadeSamples - 2 && std::abs(difference) > 0.05f)
        {
            EXPECT_NEAR((left[i + blockSize] - x) / difference, (float)(i + 1) / fadeSamples, 1e-3f) << i;
        }
        if ((int)i > fadeSamples + 1)
        {
            ASSERT_EQ(left[i + blockSize], processedLeft[i]) << i;
            ASSERT_EQ(right[i + blockSize], processedRight[i]) << i;
        }
    }
}

TEST(AmpStage, SwitchingOffFadesOutStopsAndRestartsFromScratch)
{
    const int fadeSamples = 960;
    const auto inputLeft = StageTest::noise(16 * blockSize, 5);
    const auto inputRight = StageTest::noise(16 * blockSize, 6);

    AmpStage stage;
    stage.prepare({rate, (juce::uint32)blockSize, 2});
    auto left = inputLeft, right = inputRight;
    // On for blocks 0..3, off for 4..7, on again from 8.
    for (int b = 0; b < 16; ++b)
    {
        const size_t offset = (size_t)(b * blockSize);
        stage.process(left.data() + offset, right.data() + offset, blockSize, b < 4 || b >= 8, b == 0);
        if (b == 6)
        {
            EXPECT_FALSE(stage.isRunning());
        }
    }

    // The fade-out changes the first 20 ms of the off stretch; after it the input passes as it is.
    const size_t offStart = 4 * blockSize;
    EXPECT_NE(left[offStart + fadeSamples / 2], inputLeft[offStart + fadeSamples / 2]);
    for (size_t i = offStart + fadeSamples + 2; i < 8 * blockSize; ++i)
    {
        ASSERT_EQ(left[i], inputLeft[i]) << i;
    }

    // Starting again behaves exactly like a stage that was switched on for the first time there.
    AmpStage fresh;
    fresh.prepare({rate, (juce::uint32)blockSize, 2});
    std::vector<float> freshLeft(inputLeft.begin() + 7 * blockSize, inputLeft.end());
    std::vector<float> freshRight(inputRight.begin() + 7 * blockSize, inputRight.end());
    runBlocks(fresh, freshLeft, freshRight, blockSize);
    for (size_t i = 0; i < freshLeft.size(); ++i)
    {
        ASSERT_EQ(left[i + 7 * blockSize], freshLeft[i]) << i;
        ASSERT_EQ(right[i + 7 * blockSize], freshRight[i]) << i;
    }
}

TEST(AmpStage, OnAtTheFirstBlockProcessesWithoutAFade)
{
    AmpStage stage;
    stage.prepare({rate, (juce::uint32)blockSize, 2});
    auto left = StageTest::noise(blockSize, 7), right = StageTest::noise(blockSize, 8);
    stage.process(left.data(), right.data(), blockSize, true, true);
    EXPECT_EQ(stage.getRamp(), 1.0f);
    EXPECT_TRUE(stage.isRunning());
}

class AmpStagePreparation : public ::testing::TestWithParam<double>
{
};

TEST_P(AmpStagePreparation, SectionsSitAtTheirCappedFrequenciesWithTheirDesignedGain)
{
    const double fs = GetParam();
    AmpStage stage;
    stage.prepare({fs, 256, 2});

    const double designFrequencies[AmpStage::numSections] = {73.9153, 6000.0,  78.4135, 185.214, 233.353,
                                                             519.718, 654.783, 824.943, 1927.15, 3065.87,
                                                             4301.39, 6392.08, 9641.34, 13000.0};
    const double peakingGains[AmpStage::numSections] = {0,        0,        7.36884,  -2.71518, 2.19044,
                                                        -1.94536, 0.759302, -4.81007, 4.93698,  3.95453,
                                                        12.0,     6.83904,  12.0,     -12.0};

    for (int s = 0; s < AmpStage::numSections; ++s)
    {
        const double expected = std::min(designFrequencies[s], 0.45 * fs);
        EXPECT_NEAR(stage.getSectionFrequency(s), expected, 1e-9) << "section " << s << " at " << fs;

        // At its own frequency a cookbook section's gain is Q (high- and lowpass) or the peak gain.
        const double magnitude = std::abs(responseAt(stage.getSection(s), expected, fs));
        const double wanted = s == 0 ? 0.937905 : s == 1 ? 2.0 : std::pow(10.0, peakingGains[s] / 20.0);
        EXPECT_NEAR(magnitude, wanted, 1e-6 * wanted) << "section " << s << " at " << fs;
    }

    EXPECT_FLOAT_EQ(stage.getRampStep(), (float)(1.0 / (0.02 * fs)));
    EXPECT_FLOAT_EQ(stage.getAttack(), (float)std::exp(-1.0 / (0.001 * fs)));
    EXPECT_FLOAT_EQ(stage.getRelease(), (float)std::exp(-1.0 / (0.2 * fs)));
    EXPECT_EQ(stage.getCapacity(), 8192);
}

INSTANTIATE_TEST_SUITE_P(AmpStageAtRates, AmpStagePreparation,
                         ::testing::Values(8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

TEST(AmpStage, LowSampleRatesHoldTheHighSectionsAtFortyFivePercent)
{
    AmpStage at8k;
    at8k.prepare({8000.0, 512, 2});
    for (int s : {1, 10, 11, 12, 13})
        EXPECT_DOUBLE_EQ(at8k.getSectionFrequency(s), 3600.0) << s;
    EXPECT_DOUBLE_EQ(at8k.getSectionFrequency(9), 3065.87);

    AmpStage at22k;
    at22k.prepare({22050.0, 512, 2});
    EXPECT_DOUBLE_EQ(at22k.getSectionFrequency(13), 9922.5);
    EXPECT_DOUBLE_EQ(at22k.getSectionFrequency(12), 9641.34);
}

TEST(AmpStage, CapacityIsTheLargerOfTheBlockSizeAnd8192)
{
    for (auto [block, capacity] : {std::pair{0, 8192}, {4096, 8192}, {10000, 10000}})
    {
        AmpStage stage;
        stage.prepare({rate, (juce::uint32)block, 2});
        EXPECT_EQ(stage.getCapacity(), capacity);

        // A block of the full capacity is processed to its end.
        auto left = StageTest::noise(capacity, 9), right = StageTest::noise(capacity, 10);
        const auto input = left;
        stage.process(left.data(), right.data(), capacity, true, true);
        EXPECT_NE(left.back(), input.back());
    }
}

TEST(AmpStage, SettledStageOutputsTheSaturatedSignalWhateverTheInputLevel)
{
    // Square waves far above full scale all saturate to the same signal; once the switch fade is
    // over the output must be that processed signal, not what is left of it after the dry input
    // is added and taken away again in float.
    auto run = [](float amplitude)
    {
        AmpStage stage;
        stage.prepare({rate, (juce::uint32)blockSize, 2});
        auto left = StageTest::sine(220.0, rate, 4 * blockSize, 1.0f);
        for (auto& sample : left)
            sample = sample >= 0.0f ? amplitude : -amplitude;
        auto right = left;
        runBlocks(stage, left, right, 0);
        return left;
    };

    const auto moderate = run(100.0f);
    const auto huge = run(1.0e12f);
    float peak = 0.0f;
    for (size_t i = 0; i < moderate.size(); ++i)
    {
        ASSERT_EQ(huge[i], moderate[i]) << i;
        peak = std::max(peak, std::abs(moderate[i]));
    }
    EXPECT_GT(peak, 0.5f);
    EXPECT_LT(peak, 8.0f);
}
