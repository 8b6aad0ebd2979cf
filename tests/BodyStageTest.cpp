// The Body stage: exact silence, the fade-out and freeze when switched off, the small-signal gain
// of its two paths, the gain rise after the first preparation, and stability at every rate.
#include "dsp/stages/BodyStage.h"
#include "helpers/StageTestSignals.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
constexpr double rate = 48000.0;
// Default for both specAt and run, so a stage gets blocks no longer than it was prepared for; a
// test that passes a longer block to run must prepare for it too.
constexpr int blockSize = 512;

// The chain's Body gain smoother: 50 ms linear ramps.
juce::SmoothedValue<float> bodyGain(float value, double fs = rate)
{
    juce::SmoothedValue<float> smoother;
    // The ramp length comes first (0.05 x 48000 = 2400 samples), then the value is placed at rest,
    // so nothing ramps until run sets a different target.
    smoother.reset(fs, 0.05);
    smoother.setCurrentAndTargetValue(value);
    return smoother;
}

juce::dsp::ProcessSpec specAt(double fs, int block = blockSize)
{
    return {fs, (juce::uint32)block, 2};
}

// Adds the Body layer of `clean` (both channels alike) to `left`/`right` in blocks.
void run(BodyStage& stage, const std::vector<float>& clean, std::vector<float>& left,
         std::vector<float>& right, juce::SmoothedValue<float>& gain, float target, int block = blockSize)
{
    // The caller owns the smoother, so a ramp carries on across blocks and across calls of run;
    // setting the same target again leaves it alone.
    gain.setTargetValue(target);
    for (int offset = 0; offset < (int)clean.size(); offset += block)
    {
        // The last block may be short: 14400 samples in blocks of 512 end with one of 64.
        const int length = std::min(block, (int)clean.size() - offset);
        stage.process(clean.data() + offset, clean.data() + offset, left.data() + offset,
                      right.data() + offset, length, gain, target);
    }
}

std::vector<float> contribution(BodyStage& stage, const std::vector<float>& clean,
                                juce::SmoothedValue<float>& gain, float target)
{
    // process adds to what the buffers hold, so starting from zeros leaves the layer alone. The
    // comparison below is exact, and a NaN fails it too, since NaN never equals itself.
    std::vector<float> left(clean.size(), 0.0f), right = left;
    run(stage, clean, left, right, gain, target);
    EXPECT_EQ(left, right);
    return left;
}

double rms(const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double)samples[i] * samples[i];
    // The range is half open and must not be empty, or this divides by zero.
    return std::sqrt(sum / (double)(to - from));
}
} // namespace

TEST(BodyStage, SilentCleanSignalAddsExactlyNothing)
{
    BodyStage stage;
    stage.prepare(specAt(rate));
    auto gain = bodyGain(1.0f);
    const std::vector<float> silence((size_t)rate / 2, 0.0f);
    const auto main = StageTest::noise((int)silence.size(), 1);

    // The first pass runs while the stage's own gains rise from zero, the second after a repeated
    // preparation, when they already stand at full value.
    for (int preparation = 0; preparation < 2; ++preparation)
    {
        auto left = main, right = main;
        run(stage, silence, left, right, gain, 1.0f);
        EXPECT_EQ(left, main);
        EXPECT_EQ(right, main);
        stage.prepare(specAt(rate));
    }
}

TEST(BodyStage, SwitchedOffFadesOutWithinFiftyMillisecondsAndThenFreezes)
{
    BodyStage stage;
    stage.prepare(specAt(rate));
    auto gain = bodyGain(1.0f);
    const auto clean = StageTest::sine(80.0, rate, (int)(0.3 * rate), 0.5f);
    const auto on = contribution(stage, clean, gain, 1.0f);
    ASSERT_GT(rms(on, on.size() / 2, on.size()), 0.1);

    const auto off = contribution(stage, clean, gain, 0.0f);
    const size_t fadeSamples = (size_t)(0.05 * rate);
    // Sample 600 of 2400, a quarter into the ramp: sound here shows a fade, where a hard cut would
    // already give zero.
    EXPECT_GT(std::abs(off[fadeSamples / 4]), 0.0f);
    for (size_t i = fadeSamples; i < off.size(); ++i)
        ASSERT_EQ(off[i], 0.0f) << i;

    // Frozen: its own states hold while the clean signal goes on.
    const float held = stage.getLowState(0);
    // By now the gain has rested at zero for 12000 samples, so this whole call runs switched off.
    const auto later = contribution(stage, clean, gain, 0.0f);
    EXPECT_EQ(stage.getLowState(0), held);
    EXPECT_EQ(later, std::vector<float>(clean.size(), 0.0f));
}

TEST(BodyStage, SmallSignalGainIsTheShapedCopyPlusTheCleanLowEnd)
{
    // Tiny levels keep the shaper on its slope: f'(0) = 4 / 0.981684387, so the shaped copy has
    // gain 10^0.75 x 4.0747 x 10^-0.39 through the 9 kHz lowpass, beside the 150 Hz one-pole.
    for (double frequency : {100.0, 1000.0, 5000.0})
    {
        BodyStage stage;
        stage.prepare(specAt(rate));
        auto gain = bodyGain(1.0f);
        const float amplitude = 1e-4f;
        const auto clean = StageTest::sine(frequency, rate, (int)rate, amplitude);
        const auto added = contribution(stage, clean, gain, 1.0f);

        const double shaperSlope = 4.0 / 0.981684387;
        // About 5.62 x 4.07 x 0.407 = 9.33 before the lowpass. The pre-shaper adds no factor,
        // because its slope at zero is 1.
        const double shapedGain = std::pow(10.0, 0.75) * shaperSlope * std::pow(10.0, -0.39);
        const double w = StageTest::twoPi * frequency / rate;
        // Bilinear first-order lowpass with its corner prewarped to 9 kHz: at 5 kHz the ratio is
        // about 0.508, which leaves a gain of 0.89.
        const double ratio = std::tan(w / 2.0) / std::tan(StageTest::pi * 9000.0 / rate);
        const std::complex<double> lowpass9k = 1.0 / std::complex<double>(1.0, ratio);
        const double k = stage.getLowCoefficient();
        const std::complex<double> lowpass150 = k / (1.0 - (1.0 - k) * std::polar(1.0, -w));
        // The paths are summed as complex numbers, since their phases differ; adding magnitudes
        // would overstate the result.
        const double expected = std::abs(shapedGain * lowpass9k + lowpass150);

        // Measured over the last half second at most, after the gains have risen, and over whole
        // periods so that the tone does not leak out of the window.
        const int window = StageTest::wholePeriods(frequency, rate, 0.5);
        const double measured =
            StageTest::amplitudeAt(added, frequency, rate, (int)rate - window, window) / amplitude;
        EXPECT_NEAR(measured, expected, 0.01 * expected) << frequency;
    }
}

TEST(BodyStage, FirstPreparationRaisesTheGainsFromZeroAndLaterOnesLeaveThem)
{
    BodyStage stage;
    stage.prepare(specAt(rate));
    // Already at rest at 1, so the only rise seen below is that of the stage's own gains.
    auto gain = bodyGain(1.0f);
    const auto clean = StageTest::sine(1000.0, rate, (int)(0.3 * rate), 1e-3f);

    const auto first = contribution(stage, clean, gain, 1.0f);
    stage.prepare(specAt(rate));
    const auto second = contribution(stage, clean, gain, 1.0f);

    // 5 ms in, each gain stands at 5 % of its value after the first preparation.
    EXPECT_LT(rms(first, 0, 240), 0.05 * rms(second, 0, 240));
    // After the 0.1 s ramps both preparations give the same layer.
    EXPECT_NEAR(rms(first, 9600, first.size()), rms(second, 9600, second.size()),
                1e-3 * rms(second, 9600, second.size()));
}

TEST(BodyStage, LongBlocksGiveTheSameResultAsShortOnes)
{
    const auto clean = StageTest::noise(20000, 2, 0.8f);
    const auto main = StageTest::noise(20000, 3);
    auto render = [&](int maximumBlock, int block)
    {
        BodyStage stage;
        stage.prepare(specAt(rate, maximumBlock));
        // The ramp from 0 to 0.7 takes 2400 samples and so crosses four boundaries of the
        // 512-sample blocks; a gain stepped per block instead of per sample would break the exact
        // match.
        auto gain = bodyGain(0.0f);
        auto left = main, right = main;
        run(stage, clean, left, right, gain, 0.7f, block);
        return left;
    };
    EXPECT_EQ(render(20000, 20000), render(512, 512));
}

TEST(BodyStage, StaysBoundedAtEverySampleRate)
{
    // The 9 kHz lowpass is held below 45 % of the rate, so low rates (16 kHz here) stay stable.
    for (double fs : {8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        BodyStage stage;
        stage.prepare(specAt(fs));
        auto gain = bodyGain(1.0f, fs);
        const auto clean = StageTest::noise((int)fs, 4, 1.0f);
        const auto added = contribution(stage, clean, gain, 1.0f);
        float largest = 0.0f;
        for (float s : added)
            largest = std::max(largest, std::abs(s));
        EXPECT_TRUE(std::isfinite(largest)) << fs;
        // The shaper saturates near 1.02 and 10^-0.39 brings that to about 0.41, so the bound
        // leaves wide room for the clean low end and still catches a filter that runs away.
        EXPECT_LT(largest, 4.0f) << fs;
    }
}

TEST(BodyStage, PreparationSizesTheWorkBufferAndTheLowpass)
{
    // The capacity is the larger of the prepared block and 8192.
    for (auto [block, capacity] : {std::pair{1, 8192}, {4096, 8192}, {10000, 10000}})
    {
        BodyStage stage;
        stage.prepare(specAt(rate, block));
        EXPECT_EQ(stage.getCapacity(), capacity);
    }
    for (double fs : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        BodyStage stage;
        stage.prepare(specAt(fs));
        EXPECT_NEAR(stage.getLowCoefficient(), 1.0 - std::exp(-StageTest::twoPi * 150.0 / fs), 1e-6) << fs;
        // Of these rates only 8 kHz meets the limit: 0.45 x 8000 = 3600 Hz, while 22050 Hz would
        // allow 9922 Hz and keeps 9000.
        EXPECT_NEAR(stage.getProcessors().get<Body<float>::lowpassIndex>().getCutoffFrequency(),
                    std::min(9000.0, 0.45 * fs), 1e-3)
            << fs;
    }
}

TEST(BodyStage, PreShaperAndShaperFixedPoints)
{
    // p(0) = 0 and f(0) = 0; the shaper maps +-1 to +-1 and saturates beyond.
    EXPECT_EQ(BodyStage::preShape(0.0f), 0.0f);
    // At 1 every power is 1, so the bracket is the plain sum of the coefficients: 1.2 + 8 + 4 + 7
    // + 2 + 3 + 1.5 = 26.7.
    EXPECT_NEAR(BodyStage::preShape(1.0f), 1.0f + 0.558f * 26.7f, 1e-4f);
    // At -0.5 the odd powers turn negative and each term gets its own weight, so a swapped
    // coefficient or sign that the sum at 1 would hide shows here.
    EXPECT_NEAR(BodyStage::preShape(-0.5f),
                -0.5f + 0.558f * (1.2f * 0.25f - 1.0f + 0.25f - 7.0f / 32.0f + 2.0f / 64.0f - 3.0f / 128.0f +
                                  1.5f / 256.0f),
                1e-5f);
    EXPECT_EQ(Body<float>::shape(0.0f), 0.0f);
    EXPECT_NEAR(Body<float>::shape(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(Body<float>::shape(-1.0f), -1.0f, 1e-6f);
    // The ceiling is about 1.0187, slightly above 1, because the divisor is chosen to make the
    // curve pass through 1 at an input of 1.
    EXPECT_NEAR(Body<float>::shape(10.0f), 1.0f / 0.981684387f, 1e-5f);
}
