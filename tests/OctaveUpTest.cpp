// Octave-up voice: prepared figures, the octave it adds to a sine, silence at Up 0, the reset when
// Up rises from 0, and agreement with a plain scalar model of the vocoder.
#include "dsp/stages/OctaveUp.h"
#include "dsp/stages/OctaveDown.h"

#include "helpers/StageTestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
// Runs the stage over a mono signal fed to both channels in blocks; returns what it added to the
// left channel and checks that the right channel got the same.
std::vector<float> addedByUp(OctaveUp& stage, const std::vector<float>& input,
                             juce::SmoothedValue<float>& amount, int blockSize = 512)
{
    std::vector<float> left(input), right(input);
    for (size_t start = 0; start < input.size(); start += (size_t)blockSize)
    {
        const int n = (int)std::min((size_t)blockSize, input.size() - start);
        stage.process(left.data() + start, right.data() + start, n, amount);
    }
    std::vector<float> added(input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        added[i] = left[i] - input[i];
        EXPECT_EQ(left[i], right[i]) << "sample " << i;
    }
    return added;
}
} // namespace

// Decimation and bank rate of the octave-down bank, frame size and hop of the octave-up vocoder.
TEST(OctavePreparation, FiguresAtEachSampleRate)
{
    struct Case
    {
        double sampleRate;
        int decimation;
        double bankRate;
        int frameSize, hop;
    };
    const Case cases[] = {
        {8000.0, 1, 8000.0, 1024, 128},     {22050.0, 1, 22050.0, 1024, 128},
        {44100.0, 3, 14700.0, 1024, 128},   {48000.0, 4, 12000.0, 1024, 128},
        {70000.0, 5, 14000.0, 1024, 128},   {88200.0, 7, 12600.0, 2048, 256},
        {96000.0, 8, 12000.0, 2048, 256},   {140000.0, 11, 140000.0 / 11, 2048, 256},
        {176400.0, 14, 12600.0, 4096, 512}, {192000.0, 16, 12000.0, 4096, 512},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        OctaveDown down;
        down.prepare({c.sampleRate, 8192, 2});
        EXPECT_EQ(down.getDecimation(), c.decimation);
        EXPECT_DOUBLE_EQ(down.getBankRate(), c.bankRate);

        OctaveUp up;
        up.prepare({c.sampleRate, 8192, 2});
        EXPECT_EQ(up.getFrameSize(), c.frameSize);
        EXPECT_EQ(up.getHop(), c.hop);
    }
}

// The octave level. The output scale is Up x 0.0225 (2.25 at Up 100) times the vocoder's own gain,
// which for a steady sine is 2/3: the doubled bins sit two apart, so each resynthesised frame carries
// a two-hump envelope whose product with the Hann synthesis window averages 0.25 rather than the
// 0.375 that the divisor 3 normalises. A sine centred on a bin therefore comes out at 1.5 times its
// amplitude; 220 Hz, between bins, at 1.33 to 1.47 depending on the rate.
TEST(OctaveUp, SineGivesOctaveAtTheVocodersGain)
{
    struct Case
    {
        double sampleRate, frequency, expectedGain, tolerance;
    };
    const Case cases[] = {
        {48000.0, 5 * 48000.0 / 1024, 1.5, 0.02}, // bin 5 of the 1024-point frame
        {96000.0, 5 * 96000.0 / 2048, 1.5, 0.02},
        {44100.0, 220.0, 1.4, 0.1},
        {48000.0, 220.0, 1.4, 0.1},
        {96000.0, 220.0, 1.4, 0.1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.frequency << " Hz sine");
        OctaveUp stage;
        stage.prepare({c.sampleRate, 8192, 2});
        const int frameSize = stage.getFrameSize();
        const double inputAmplitude = 0.4;
        const int length = frameSize + (int)(0.25 * c.sampleRate);
        const auto input = StageTest::sine(c.frequency, c.sampleRate, length, (float)inputAmplitude);
        auto amount = StageTest::steadyAmount(c.sampleRate, 100.0f);
        const auto added = addedByUp(stage, input, amount);

        // The output passes a 3 kHz one-pole; divide its gain at the octave out.
        const double k = 1.0 - std::exp(-StageTest::twoPi * 3000.0 / c.sampleRate);
        const double w = StageTest::twoPi * 2.0 * c.frequency / c.sampleRate;
        const double onePoleGain =
            k / std::abs(std::complex<double>(1.0 - (1.0 - k) * std::cos(w), (1.0 - k) * std::sin(w)));

        // Whole periods of the input, from the end of the first frame.
        const double period = c.sampleRate / c.frequency;
        const int measured = (int)std::round(std::floor((length - frameSize) / period) * period);
        const double octave =
            StageTest::amplitudeAt(added, 2.0 * c.frequency, c.sampleRate, frameSize, measured);
        const double fundamental =
            StageTest::amplitudeAt(added, c.frequency, c.sampleRate, frameSize, measured);
        EXPECT_NEAR(octave / (inputAmplitude * onePoleGain), c.expectedGain, c.tolerance);
        EXPECT_LT(fundamental, 0.01 * octave);
    }
}

TEST(OctaveUp, AddsExactlyNothingAtZero)
{
    const double sampleRate = 48000.0;
    OctaveUp stage;
    stage.prepare({sampleRate, 8192, 2});
    const auto input = StageTest::sine(220.0, sampleRate, 8000, 0.5f);

    auto zero = StageTest::steadyAmount(sampleRate, 0.0f);
    for (const float v : addedByUp(stage, input, zero))
        ASSERT_EQ(v, 0.0f);

    // A ramp that ends at exactly 0 also ends the voice.
    auto closing = StageTest::steadyAmount(sampleRate, 0.0f);
    closing.reset(sampleRate, 0.01);
    closing.setCurrentAndTargetValue(50.0f);
    closing.setTargetValue(0.0f);
    const auto added = addedByUp(stage, input, closing);
    for (size_t i = 480; i < added.size(); ++i)
        ASSERT_EQ(added[i], 0.0f) << "sample " << i;
}

// The voice restarts from a clean frame whenever Up rises from 0: whatever it heard before leaves no
// trace.
TEST(OctaveUp, RisingFromZeroStartsAfresh)
{
    const double sampleRate = 44100.0;
    juce::Random random(7);
    std::vector<float> noise(6000);
    for (auto& v : noise)
        v = random.nextFloat() - 0.5f;
    const auto tone = StageTest::sine(330.0, sampleRate, 6000, 0.3f);

    OctaveUp used, fresh;
    used.prepare({sampleRate, 8192, 2});
    fresh.prepare({sampleRate, 8192, 2});
    auto on = StageTest::steadyAmount(sampleRate, 80.0f);
    auto off = StageTest::steadyAmount(sampleRate, 0.0f);
    addedByUp(used, noise, on);
    addedByUp(used, noise, off, 100);

    auto onAgain = StageTest::steadyAmount(sampleRate, 80.0f);
    auto onFresh = StageTest::steadyAmount(sampleRate, 80.0f);
    EXPECT_EQ(addedByUp(used, tone, onAgain, 300), addedByUp(fresh, tone, onFresh, 300));
}

// Preparing again, as the recovery from a non-finite output does on the audio thread, clears the
// voice but keeps its transform object while the order stays the same.
TEST(OctaveUp, PreparingAgainClearsTheVoiceAndKeepsTheTransform)
{
    const double sampleRate = 48000.0;
    juce::Random random(3);
    std::vector<float> noise(5000);
    for (auto& v : noise)
        v = random.nextFloat() - 0.5f;
    const auto tone = StageTest::sine(440.0, sampleRate, 5000, 0.3f);

    OctaveUp stage, fresh;
    stage.prepare({sampleRate, 8192, 2});
    fresh.prepare({sampleRate, 8192, 2});
    const auto* transform = stage.getTransform();
    auto on = StageTest::steadyAmount(sampleRate, 100.0f);
    addedByUp(stage, noise, on);

    stage.prepare({sampleRate, 8192, 2});
    EXPECT_EQ(stage.getTransform(), transform);
    auto onAgain = StageTest::steadyAmount(sampleRate, 100.0f);
    auto onFresh = StageTest::steadyAmount(sampleRate, 100.0f);
    EXPECT_EQ(addedByUp(stage, tone, onAgain), addedByUp(fresh, tone, onFresh));

    stage.prepare({192000.0, 8192, 2});
    ASSERT_NE(stage.getTransform(), nullptr);
    // The real transform of 4096 points runs as a complex one of 2048.
    EXPECT_EQ(stage.getTransform()->getSize(), 2048);
}

namespace
{
// The vocoder written plainly, bin by bin over every bin, as the reference for the stage's
// vectorised hop.
class ReferenceOctaveUp
{
public:
    explicit ReferenceOctaveUp(double sampleRate)
    {
        const int order = sampleRate > 140000.0 ? 12 : (sampleRate > 70000.0 ? 11 : 10);
        n = 1 << order;
        hop = n / 8;
        fft = std::make_unique<juce::dsp::FFT>(order);
        for (int i = 0; i < n; ++i)
            window.push_back(0.5f - 0.5f * std::cos(twoPi * (float)i / (float)n));
        buffer.assign(2 * (size_t)n, 0.0f);
        fifo.assign((size_t)n, 0.0f);
        outputBlock.assign((size_t)n, 0.0f);
        overlapAdd.assign(2 * (size_t)n, 0.0f);
        lastPhase.assign((size_t)n / 2 + 1, 0.0f);
        sumPhase.assign((size_t)n / 2 + 1, 0.0f);
        smoothing = 1.0f - std::exp(-twoPi * 3000.0f / (float)sampleRate);
        fill = n - hop;
    }

    float next(float mono, float a)
    {
        fifo[(size_t)fill] = mono;
        smoothed += (outputBlock[(size_t)(fill + hop - n)] - smoothed) * smoothing;
        if (++fill == n)
        {
            fill = n - hop;
            runHop();
        }
        return a * smoothed * 0.0225f;
    }

private:
    static float wrap(float x)
    {
        const float t = x / twoPi;
        const float sign = t > 0.0f ? 1.0f : (t < 0.0f ? -1.0f : 0.0f);
        return x - twoPi * std::trunc(t + 0.49999997f * sign);
    }

    void runHop()
    {
        const int bins = n / 2 + 1;
        std::vector<float> magnitude((size_t)bins), frequency((size_t)bins);
        std::vector<float> synthMagnitude((size_t)bins, 0.0f), synthFrequency((size_t)bins, 0.0f);

        for (int i = 0; i < n; ++i)
            buffer[(size_t)i] = fifo[(size_t)i] * window[(size_t)i];
        std::fill(buffer.begin() + n, buffer.end(), 0.0f);
        fft->performRealOnlyForwardTransform(buffer.data(), false);

        for (int k = 0; k < bins; ++k)
        {
            const float re = buffer[(size_t)(2 * k)], im = buffer[(size_t)(2 * k + 1)];
            const float phase = std::atan2(im, re);
            magnitude[(size_t)k] = std::sqrt(re * re + im * im);
            const float d = phase - lastPhase[(size_t)k] - (float)k * twoPi * (float)hop / (float)n;
            lastPhase[(size_t)k] = phase;
            frequency[(size_t)k] = wrap(d) * (float)(n / hop) / twoPi + (float)k;
        }
        for (int k = 0; k <= n / 4; ++k)
        {
            synthMagnitude[(size_t)(2 * k)] += magnitude[(size_t)k];
            synthFrequency[(size_t)(2 * k)] = 2.0f * frequency[(size_t)k];
        }
        for (int j = 0; j < bins; ++j)
        {
            sumPhase[(size_t)j] =
                wrap(sumPhase[(size_t)j] + synthFrequency[(size_t)j] * twoPi * (float)hop / (float)n);
            buffer[(size_t)(2 * j)] = synthMagnitude[(size_t)j] * std::cos(sumPhase[(size_t)j]);
            buffer[(size_t)(2 * j + 1)] = synthMagnitude[(size_t)j] * std::sin(sumPhase[(size_t)j]);
        }
        fft->performRealOnlyInverseTransform(buffer.data());

        for (int i = 0; i < n; ++i)
            overlapAdd[(size_t)i] += buffer[(size_t)i] * window[(size_t)i] / (0.375f * (float)n / (float)hop);
        std::copy(overlapAdd.begin(), overlapAdd.begin() + hop, outputBlock.begin());
        std::copy(overlapAdd.begin() + hop, overlapAdd.end(), overlapAdd.begin());
        std::fill(overlapAdd.end() - hop, overlapAdd.end(), 0.0f);
        std::copy(fifo.begin() + hop, fifo.end(), fifo.begin());
    }

    static constexpr float twoPi = juce::MathConstants<float>::twoPi;
    std::unique_ptr<juce::dsp::FFT> fft;
    int n = 0, hop = 0, fill = 0;
    float smoothing = 0.0f, smoothed = 0.0f;
    std::vector<float> window, buffer, fifo, outputBlock, overlapAdd, lastPhase, sumPhase;
};
} // namespace

// The stage against the plain model (library atan2, sine and cosine, the framework's real
// transforms) over silence and then a chord with noise, while Up rises from 0 to 100: equal within
// float rounding at every supported rate.
TEST(OctaveUp, MatchesPlainScalarModel)
{
    for (const double sampleRate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(sampleRate);
        const int length = (int)(0.25 * sampleRate) + 8192;
        juce::Random random(11);
        std::vector<float> input((size_t)length);
        // Silence first: the voice starts from frames of empty bins.
        const int silence = (int)(0.05 * sampleRate);
        for (int i = silence; i < length; ++i)
            input[(size_t)i] = (float)(0.3 * std::sin(StageTest::twoPi * 196.0 * i / sampleRate) +
                                       0.2 * std::sin(StageTest::twoPi * 293.7 * i / sampleRate) +
                                       0.1 * std::sin(StageTest::twoPi * 1318.5 * i / sampleRate)) +
                               0.02f * (random.nextFloat() - 0.5f);

        juce::SmoothedValue<float> amount, referenceAmount;
        for (auto* a : {&amount, &referenceAmount})
        {
            a->reset(sampleRate, 0.05);
            a->setCurrentAndTargetValue(0.0f);
            a->setTargetValue(100.0f);
        }

        OctaveUp stage;
        stage.prepare({sampleRate, 8192, 2});
        const auto added = addedByUp(stage, input, amount, 333);

        ReferenceOctaveUp reference(sampleRate);
        double peak = 0.0, worst = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const float a = referenceAmount.getNextValue();
            const float expected = a > 0.0f ? reference.next(input[(size_t)i], a) : 0.0f;
            peak = std::max(peak, (double)std::abs(expected));
            worst = std::max(worst, (double)std::abs(added[(size_t)i] - expected));
        }
        EXPECT_GT(peak, 0.1);
        EXPECT_LT(worst, 1.0e-4 * peak);
    }
}
