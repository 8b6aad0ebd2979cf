// The tone filter: corner frequencies at the ends and in the middle, the lowpass limit, and the
// lowpass that keeps following the signal while it is out of the path.
#include "dsp/stages/ToneFilter.h"
#include "helpers/StageTestSignals.h"

#include <gtest/gtest.h>

namespace
{
// Second-order Butterworth magnitudes of a bilinear (TPT) filter with corner fc at frequency f.
double warpedRatio(double f, double fc, double fs)
{
    return std::tan(StageTest::pi * f / fs) / std::tan(StageTest::pi * fc / fs);
}

double butterworthLowpass(double f, double fc, double fs)
{
    const double r = warpedRatio(f, fc, fs);
    return 1.0 / std::sqrt(1.0 + r * r * r * r);
}

double butterworthHighpass(double f, double fc, double fs)
{
    const double r = warpedRatio(f, fc, fs);
    return r * r / std::sqrt(1.0 + r * r * r * r);
}

ToneFilter preparedAt(double fs, int blockSize = 512)
{
    ToneFilter filter;
    filter.prepare({fs, (juce::uint32)blockSize, 2});
    return filter;
}

// Steady gain of the tone filter at `frequency`, measured on a sine after the filter settled.
double measuredGain(double fs, float tone, double frequency)
{
    auto filter = preparedAt(fs);
    const int settle = (int)(0.5 * fs);
    const int window = StageTest::wholePeriods(frequency, fs, 1.0);
    auto left = StageTest::sine(frequency, fs, settle + window, 0.5f);
    auto right = left;
    for (int offset = 0; offset < (int)left.size(); offset += 512)
    {
        const int length = std::min(512, (int)left.size() - offset);
        filter.applyTone(left.data() + offset, right.data() + offset, length, tone);
    }
    EXPECT_EQ(left, right);
    return StageTest::amplitudeAt(left, frequency, fs, settle, window) / 0.5;
}

struct CornerCase
{
    double sampleRate;
    float tone;
    double frequency;
    double expectedGain;
    const char* what;
};
} // namespace

TEST(ToneFilter, CornerFrequenciesAtZeroFiftyAndHundred)
{
    const double halfPower = std::sqrt(0.5);
    std::vector<CornerCase> cases;
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0})
    {
        // Tone 0: 150 Hz lowpass (-3 dB at its corner) after the 30 Hz highpass.
        cases.push_back(
            {fs, 0.0f, 150.0, halfPower * butterworthHighpass(150.0, 30.0, fs), "150 Hz lowpass"});
        // Tone 50: the 30 Hz highpass alone.
        cases.push_back({fs, 50.0f, 30.0, halfPower, "30 Hz highpass"});
        // Tone 100: the 2 kHz highpass alone.
        cases.push_back({fs, 100.0f, 2000.0, halfPower, "2 kHz highpass"});
        // Tone 0 well above the lowpass corner: 12 dB per octave.
        cases.push_back({fs, 0.0f, 1500.0,
                         butterworthLowpass(1500.0, 150.0, fs) * butterworthHighpass(1500.0, 30.0, fs),
                         "150 Hz lowpass stopband"});
    }
    // At tone 50 the 20 kHz lowpass is not in the path: a high tone passes at full level.
    cases.push_back({48000.0, 50.0f, 15000.0, butterworthHighpass(15000.0, 30.0, 48000.0), "no lowpass"});
    cases.push_back({44100.0, 75.0f, 245.0, halfPower, "245 Hz highpass at 75"});

    for (const auto& c : cases)
    {
        const double gain = measuredGain(c.sampleRate, c.tone, c.frequency);
        EXPECT_NEAR(StageTest::decibels(gain), StageTest::decibels(c.expectedGain), 0.02)
            << c.what << " at " << c.sampleRate << " Hz, tone " << c.tone;
    }
}

TEST(ToneFilter, CornerFormulasAndTheLowpassLimit)
{
    struct Case
    {
        double sampleRate;
        float tone;
        float lowpass;
        float highpass;
    };
    const Case cases[] = {
        {44100.0, 50.0f, 20000.0f, 30.0f}, // 0.49 x 44100 = 21609: not limited
        {32000.0, 50.0f, 15680.0f, 30.0f}, // limited to 0.49 x 32000
        {8000.0, 50.0f, 3920.0f, 30.0f},
        {48000.0, 0.0f, 150.0f, 30.0f},
        {48000.0, 25.0f, 20000.0f * std::sqrt(0.0075f), 30.0f},
        {48000.0, 100.0f, 20000.0f, 2000.0f},
        {48000.0, 75.0f, 20000.0f, 30.0f * std::sqrt(66.666664f)},
        {48000.0, -5.0f, 150.0f, 30.0f},
        {48000.0, 105.0f, 20000.0f, 2000.0f},
    };
    for (const auto& c : cases)
    {
        auto filter = preparedAt(c.sampleRate);
        float sample[2] = {0.0f, 0.0f};
        filter.applyTone(&sample[0], &sample[1], 1, c.tone);
        EXPECT_NEAR(filter.getLowpassCutoff(), c.lowpass, c.lowpass * 1e-5f) << c.sampleRate << " " << c.tone;
        EXPECT_NEAR(filter.getHighpassCutoff(), c.highpass, c.highpass * 1e-5f)
            << c.sampleRate << " " << c.tone;
    }
}

TEST(ToneFilter, LowpassKeepsFollowingTheSignalWhileOutOfThePath)
{
    // A held level at tone 50: the highpass removes it and the unused lowpass settles on it. When
    // the tone drops to 0 the lowpass is already there, so nothing jumps.
    const double fs = 48000.0;
    auto filter = preparedAt(fs);
    std::vector<float> left((size_t)fs, 0.5f), right = left;
    filter.applyTone(left.data(), right.data(), (int)left.size(), 50.0f);
    ASSERT_LT(std::abs(left.back()), 1e-4f);

    std::vector<float> after(2048, 0.5f), afterRight = after;
    filter.applyTone(after.data(), afterRight.data(), (int)after.size(), 0.0f);
    float largest = 0.0f;
    for (float s : after)
        largest = std::max(largest, std::abs(s));
    EXPECT_LT(largest, 1e-3f);

    // A lowpass that had not followed would start from 0 and let a step through the highpass.
    auto fresh = preparedAt(fs);
    std::vector<float> step(2048, 0.5f), stepRight = step;
    fresh.applyTone(step.data(), stepRight.data(), (int)step.size(), 0.0f);
    float stepLargest = 0.0f;
    for (float s : step)
        stepLargest = std::max(stepLargest, std::abs(s));
    EXPECT_GT(stepLargest, 0.1f);
}
