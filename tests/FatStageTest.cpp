// The Fat stage: nothing added at 0, a widener that only moves energy between the channels, its
// delay range, the enhancer's switch point, and the prepared sizes and noise generator.
#include "dsp/stages/FatStage.h"
#include "helpers/StageTestSignals.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::SmoothedValue<float> smootherAt(float value)
{
    juce::SmoothedValue<float> smoother;
    smoother.reset(rate, 0.5);
    smoother.setCurrentAndTargetValue(value);
    return smoother;
}

// Runs the stage in blocks with a fixed Fat target and an enhancer amount held at `enhancer`.
void run(FatStage& stage, std::vector<float>& left, std::vector<float>& right, float fatTarget,
         float enhancer = 0.0f)
{
    auto smoother = smootherAt(enhancer);
    for (int offset = 0; offset < (int)left.size(); offset += blockSize)
    {
        const int length = std::min(blockSize, (int)left.size() - offset);
        stage.process(left.data() + offset, right.data() + offset, length, fatTarget, smoother);
    }
}

FatStage preparedStage(double fs = rate)
{
    FatStage stage;
    stage.prepare({fs, 8192, 2});
    return stage;
}
} // namespace

TEST(FatStage, ZeroAddsNothingAndHoldsTheModulation)
{
    auto stage = preparedStage();
    const auto inputLeft = StageTest::noise((int)rate, 1), inputRight = StageTest::noise((int)rate, 2);
    auto left = inputLeft, right = inputRight;
    run(stage, left, right, 0.0f);

    EXPECT_EQ(left, inputLeft);
    EXPECT_EQ(right, inputRight);
    EXPECT_EQ(stage.getLevel(), 0.0f);
    EXPECT_EQ(stage.getLfoPhase(), 0.0f);
    EXPECT_EQ(stage.getNoise(), 0.0f);
}

TEST(FatStage, NoiseComesFromTheFixedSeedAndOnlyWhileTheWidenerWorks)
{
    auto stage = preparedStage();
    std::vector<float> left(3000, 0.25f), right = left;
    run(stage, left, right, 0.0f);

    // The first sample with the widener on draws the generator's first value.
    juce::Random reference(1976);
    const float white = 2.0f * reference.nextFloat() - 1.0f;
    const float k = (float)(1.0 - std::exp(-StageTest::twoPi / rate));
    const float noise1 = white * k;
    float one[2] = {0.25f, 0.25f};
    auto smoother = smootherAt(0.0f);
    stage.process(&one[0], &one[1], 1, 100.0f, smoother);
    EXPECT_FLOAT_EQ(stage.getNoise(), noise1 * k);
}

TEST(FatStage, PreparationKeepsTheNoiseGeneratorRunning)
{
    const auto input = StageTest::noise(blockSize * 8, 3);
    auto render = [&input](FatStage& stage)
    {
        auto left = input, right = input;
        run(stage, left, right, 100.0f);
        return left;
    };

    FatStage stage;
    stage.prepare({rate, 8192, 2});
    const auto first = render(stage);
    stage.prepare({rate, 8192, 2});
    const auto second = render(stage);

    FatStage other;
    other.prepare({rate, 8192, 2});
    EXPECT_EQ(render(other), first);
    EXPECT_NE(second, first);
}

TEST(FatStage, ZeroStillFillsTheDelayLineSoTheWidenerStartsFromRealSignal)
{
    const auto sine = StageTest::sine(500.0, rate, (int)(0.1 * rate), 0.5f);
    const auto next = StageTest::sine(500.0, rate, 200, 0.5f);

    auto withHistory = preparedStage();
    auto left = sine, right = sine;
    run(withHistory, left, right, 0.0f);
    auto nowLeft = next, nowRight = next;
    run(withHistory, nowLeft, nowRight, 100.0f);

    auto withoutHistory = preparedStage();
    auto freshLeft = next, freshRight = next;
    run(withoutHistory, freshLeft, freshRight, 100.0f);

    // The shortest delay is 5 ms (240 samples): inside it only the history can reach the output.
    float historySide = 0.0f;
    for (size_t i = 0; i < next.size(); ++i)
    {
        historySide = std::max(historySide, std::abs(nowLeft[i] - nowRight[i]));
        EXPECT_EQ(freshLeft[i], freshRight[i]);
    }
    EXPECT_GT(historySide, 1e-4f);
}

TEST(FatStage, WidenerKeepsTheMonoSumAndPutsTwoWBetweenTheChannels)
{
    // A mono 1 kHz tone with the widener at Fat 100: level 0.6, so w = 0.48 x the delayed
    // high-passed mono sum and L - R = 2w.
    const double frequency = 1000.0;
    const float amplitude = 0.5f;
    auto stage = preparedStage();
    const auto input = StageTest::sine(frequency, rate, (int)(1.5 * rate), amplitude);
    auto left = input, right = input;
    run(stage, left, right, 100.0f);
    // The float one-pole stalls where its step drops below half an ulp, within 1e-4 of 0.6.
    EXPECT_NEAR(stage.getLevel(), 0.6f, 1e-4f);

    const int settled = (int)rate;
    double sideSquares = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_NEAR((left[i] + right[i]) / 2.0f, input[i], 1e-6f) << i;
        if ((int)i >= settled)
            sideSquares += std::pow((left[i] - right[i]) / 2.0, 2.0);
    }
    const double sideRms = std::sqrt(sideSquares / (double)(input.size() - (size_t)settled));

    // One-pole highpass m - lowpass(m) at 150 Hz, evaluated at the tone.
    const double k = stage.getHighpassCoefficient();
    const auto z1 = std::polar(1.0, -StageTest::twoPi * frequency / rate);
    const double highpass = std::abs(1.0 - k / (1.0 - (1.0 - k) * z1));
    EXPECT_NEAR(sideRms, 0.6 * 0.8 * highpass * amplitude / std::sqrt(2.0), 0.01 * sideRms);
}

TEST(FatStage, DelaySweepsFromFiveMillisecondsToALimitSetByTheLevel)
{
    // The longest delay is (0.7 level + 0.3) x 8 ms + 5 ms: 10.76 ms at Fat 100 (level 0.6) and
    // just over 7.4 ms at Fat 1 (level 0.006).
    struct Case
    {
        float fat;
        double longestSeconds;
    };
    for (const auto c : {Case{100.0f, 0.01076}, Case{1.0f, 0.0074336}})
    {
        auto stage = preparedStage();
        std::vector<float> settle((size_t)rate), settleRight = settle;
        run(stage, settle, settleRight, c.fat);

        // Impulses every 100 ms over two LFO periods; the side signal peaks at the current delay.
        const int spacing = 4800;
        const int count = 60;
        std::vector<float> left((size_t)(spacing * count), 0.0f);
        for (int n = 0; n < count; ++n)
            left[(size_t)(n * spacing)] = 1.0f;
        auto right = left;
        run(stage, left, right, c.fat);

        double shortest = 1e9, longest = 0.0;
        for (int n = 0; n < count; ++n)
        {
            int peakAt = 0;
            float peak = 0.0f;
            for (int i = 1; i < spacing; ++i)
            {
                const float side =
                    std::abs(left[(size_t)(n * spacing + i)] - right[(size_t)(n * spacing + i)]);
                if (side > peak)
                {
                    peak = side;
                    peakAt = i;
                }
            }
            shortest = std::min(shortest, peakAt / rate);
            longest = std::max(longest, peakAt / rate);
        }
        const double oneSample = 1.0 / rate;
        EXPECT_GE(shortest, 0.005 - oneSample) << c.fat;
        EXPECT_LE(longest, c.longestSeconds + oneSample) << c.fat;
        EXPECT_LT(shortest, 0.0056) << c.fat;
        EXPECT_GT(longest, c.longestSeconds - 0.0006) << c.fat;
    }
}

TEST(FatStage, EnhancerComesInAtHalfAPercentAndAddsTheSecondHarmonic)
{
    struct Case
    {
        float amount;
        bool enhances;
    };
    for (auto c : {Case{0.49f, false}, Case{0.5f, true}, Case{100.0f, true}})
    {
        auto stage = preparedStage();
        const auto input = StageTest::sine(100.0, rate, (int)rate, 0.5f);
        auto left = input, right = input;
        run(stage, left, right, 0.0f, c.amount);

        const double second = StageTest::amplitudeAt(left, 200.0, rate, (int)rate / 2, (int)rate / 2);
        if (c.enhances)
        {
            EXPECT_NE(left, input) << c.amount;
            EXPECT_GT(second, 1e-3 * c.amount / 100.0) << c.amount;
        }
        else
        {
            EXPECT_EQ(left, input) << c.amount;
        }
        EXPECT_EQ(left, right);
    }
}

TEST(FatStage, PreparationSizesTheDelayLineAndSetsCoefficients)
{
    struct Case
    {
        double sampleRate;
        int delayLength;
    };
    const Case cases[] = {{8000.0, 512},   {22050.0, 2048}, {44100.0, 4096},  {48000.0, 4096},
                          {88200.0, 8192}, {96000.0, 8192}, {192000.0, 16384}};
    for (const auto& c : cases)
    {
        auto stage = preparedStage(c.sampleRate);
        EXPECT_EQ(stage.getDelayLength(), c.delayLength) << c.sampleRate;
        EXPECT_NEAR(stage.getHighpassCoefficient(), 1.0 - std::exp(-StageTest::twoPi * 150.0 / c.sampleRate),
                    1e-7);
        EXPECT_NEAR(stage.getLowCoefficient(), 1.0 - std::exp(-StageTest::twoPi * 350.0 / c.sampleRate),
                    1e-6);

        // At every rate the widener at full setting only moves signal between the channels.
        const auto input = StageTest::noise((int)(0.2 * c.sampleRate), 4);
        auto left = input, right = input;
        run(stage, left, right, 100.0f);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR((left[i] + right[i]) / 2.0f, input[i], 1e-6f) << c.sampleRate;
    }
}
