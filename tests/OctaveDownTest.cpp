// Octave-down voice: the sub-octave of a sine, silence and frozen state at Down 0, closing gates on
// quiet input, and agreement with a plain scalar model of the resonator bank.
#include "dsp/stages/OctaveDown.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/common/DspHelpers.h"

#include "helpers/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// Runs the stage on a mono clean signal (both channels) over silent main channels, in blocks;
// returns the left channel and checks that the right one got the same.
std::vector<float> addedByDown(OctaveDown& stage, const std::vector<float>& clean,
                               juce::SmoothedValue<float>& amount, int blockSize = 512)
{
    std::vector<float> left(clean.size(), 0.0f), right(clean.size(), 0.0f);
    for (size_t start = 0; start < clean.size(); start += (size_t)blockSize)
    {
        const int n = (int)std::min((size_t)blockSize, clean.size() - start);
        stage.process(clean.data() + start, clean.data() + start, left.data() + start, right.data() + start,
                      n, amount);
    }
    EXPECT_EQ(left, right);
    return left;
}
} // namespace

// A 220 Hz sine: the half phasors of the bands around 220 Hz turn at 110 Hz, and so does the voice.
TEST(OctaveDown, SineGivesSubOctave)
{
    for (const double sampleRate : {22050.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(sampleRate);
        OctaveDown stage;
        stage.prepare({sampleRate, 8192, 2});
        const int length = (int)sampleRate;
        auto amount = StageTest::steadyAmount(sampleRate, 100.0f);
        const auto added = addedByDown(stage, StageTest::sine(220.0, sampleRate, length, 0.5f), amount);

        // The second half second, a whole number of 110 Hz periods.
        const int start = length / 2;
        const int measured =
            (int)std::round(std::floor((length - start) * 110.0 / sampleRate) * sampleRate / 110.0);
        const double sub = StageTest::amplitudeAt(added, 110.0, sampleRate, start, measured);
        // The soft clip adds odd harmonics of 110 Hz; nothing remains at the input frequency or below.
        EXPECT_GT(sub, 1.0);
        EXPECT_LT(StageTest::amplitudeAt(added, 220.0, sampleRate, start, measured), 0.01 * sub);
        EXPECT_LT(StageTest::amplitudeAt(added, 55.0, sampleRate, start, measured), 0.02 * sub);
        EXPECT_LT(StageTest::amplitudeAt(added, 330.0, sampleRate, start, measured), 0.25 * sub);
    }
}

// Down at 0 adds exactly nothing and holds every state: the stage resumes as if the pause had
// never happened.
TEST(OctaveDown, ZeroAddsNothingAndFreezes)
{
    const double sampleRate = 44100.0;
    const auto before = StageTest::sine(196.0, sampleRate, 7001, 0.4f);
    const auto during = StageTest::sine(523.0, sampleRate, 5000, 0.7f);
    const auto after = StageTest::sine(147.0, sampleRate, 6000, 0.4f);

    OctaveDown paused, straight;
    paused.prepare({sampleRate, 8192, 2});
    straight.prepare({sampleRate, 8192, 2});
    auto on = StageTest::steadyAmount(sampleRate, 70.0f);
    auto off = StageTest::steadyAmount(sampleRate, 0.0f);
    auto onStraight = StageTest::steadyAmount(sampleRate, 70.0f);

    EXPECT_EQ(addedByDown(paused, before, on, 300), addedByDown(straight, before, onStraight, 300));
    for (const float v : addedByDown(paused, during, off, 77))
        ASSERT_EQ(v, 0.0f);
    const auto resumed = addedByDown(paused, after, on, 256);
    EXPECT_EQ(resumed, addedByDown(straight, after, onStraight, 256));
    EXPECT_GT(StageTest::amplitudeAt(resumed, 73.5, sampleRate, 3000, 3000), 0.1);
}

// Bands below 0.0003 close their gates: after a loud note, a quiet one lets the voice decay to
// nothing, while the same note ten times louder keeps it going.
TEST(OctaveDown, QuietInputClosesTheGates)
{
    const double sampleRate = 48000.0;
    const int length = 48000;
    auto tail = [&](double quietAmplitude)
    {
        OctaveDown stage;
        stage.prepare({sampleRate, 8192, 2});
        auto amount = StageTest::steadyAmount(sampleRate, 100.0f);
        addedByDown(stage, StageTest::sine(220.0, sampleRate, length, 0.5f), amount);
        const auto added =
            addedByDown(stage, StageTest::sine(220.0, sampleRate, length, (float)quietAmplitude), amount);
        double peak = 0.0;
        for (size_t i = added.size() - 4800; i < added.size(); ++i)
            peak = std::max(peak, (double)std::abs(added[i]));
        return peak;
    };

    // A sine of amplitude A gives a band magnitude of at most A / 2.
    EXPECT_LT(tail(0.0005), 1.0e-6);
    EXPECT_GT(tail(0.005), 0.01);
}

namespace
{
// The bank written plainly, one band after another, as the reference for the stage's vectorised
// bank.
class ReferenceOctaveDown
{
public:
    explicit ReferenceOctaveDown(double sampleRate)
    {
        decimation = sampleRate > 12000.0 ? (int)std::floor(sampleRate / 12000.0) : 1;
        const double bankRate = sampleRate / decimation;
        for (int i = 0; i < 65; ++i)
        {
            auto& b = bands[(size_t)i];
            const double f = 35.0 * std::pow(80.0, i / 64.0);
            const double w = f < 80.0 ? 0.0 : (f > 200.0 ? 1.0 : (f - 80.0) / 120.0);
            const double r = std::exp(-Dsp::pi * f / ((12.0 + 6.0 * w) * bankRate));
            b.rc = r * std::cos(Dsp::twoPi * f / bankRate);
            b.rs = r * std::sin(Dsp::twoPi * f / bankRate);
            b.gain = (1.0 - r) * (1.0 - r);
        }
        magnitudeK = (float)(1.0 - std::exp(-1.0 / (0.008 * bankRate)));
        gateK = (float)(1.0 - std::exp(-1.0 / (0.012 * bankRate)));
        dcK = (float)(1.0 - std::exp(-Dsp::twoPi * 50.0 / bankRate));
        outK = (float)(1.0 - std::exp(-Dsp::twoPi * 1200.0 / sampleRate));
        for (int k = 0; k < 2; ++k)
        {
            const auto c = Dsp::Cookbook::lowpass(3200.0, k == 0 ? 0.54 : 1.31, sampleRate);
            lowpass[(size_t)k] = {(float)c.b0, (float)c.b1, (float)c.b2, (float)c.a1, (float)c.a2};
        }
    }

    float next(float clean, float a)
    {
        float x = states[0].process(lowpass[0], clean);
        x = states[1].process(lowpass[1], x);
        if (++counter == decimation)
        {
            counter = 0;
            previous = current;
            const double y = runBank(x);
            dc += (y - dc) * dcK;
            current = (float)(y - dc);
        }
        const float v = previous + (float)(counter + 1) * (current - previous) / (float)decimation;
        smooth1 += (v - smooth1) * outK;
        smooth2 += (smooth1 - smooth2) * outK;
        return 1.2f * std::tanh((1.0f + 0.5f * (a / 100.0f) * (a / 100.0f)) * (smooth2 * a * 0.08f) / 1.2f);
    }

private:
    struct Band
    {
        double rc = 0, rs = 0, gain = 0, s1r = 0, s1i = 0, s2r = 0, s2i = 0, hr = 1, hi = 0;
        float magnitude = 0, gate = 0;
    };
    struct Coefficients
    {
        float b0, b1, b2, a1, a2;
    };

    double runBank(float x)
    {
        for (auto& b : bands)
        {
            const double s1r = b.rc * b.s1r - b.rs * b.s1i + x, s1i = b.rc * b.s1i + b.rs * b.s1r;
            b.s1r = s1r;
            b.s1i = s1i;
            const double s2r = b.rc * b.s2r - b.rs * b.s2i + s1r, s2i = b.rc * b.s2i + b.rs * b.s2r + s1i;
            b.s2r = s2r;
            b.s2i = s2i;
            const double zr = b.gain * s2r, zi = b.gain * s2i;
            const double m = std::sqrt(zr * zr + zi * zi);
            b.magnitude += (m - b.magnitude) * magnitudeK;
            if (m > 1e-9)
            {
                const double ur = zr / m, ui = zi / m;
                const double cr = b.hr * b.hr - b.hi * b.hi, ci = -2.0 * b.hr * b.hi;
                const double er = 1.0 + (ur * cr - ui * ci), ei = ur * ci + ui * cr;
                const double e = std::sqrt(er * er + ei * ei);
                if (e > 1e-9)
                {
                    const double nr = (b.hr * er - b.hi * ei) / e, ni = (b.hr * ei + b.hi * er) / e;
                    const double length = std::sqrt(nr * nr + ni * ni);
                    b.hr = nr / length;
                    b.hi = ni / length;
                }
            }
        }
        for (size_t i = 0; i < bands.size(); ++i)
        {
            const float n = i == 0 ? bands[1].magnitude
                                   : (i == 64 ? bands[63].magnitude
                                              : std::max(bands[i - 1].magnitude, bands[i + 1].magnitude));
            const float m = bands[i].magnitude;
            const float q = (m - 0.9f * n) / (0.2f * m + 1e-9f);
            const float target = (q < 0.0f || m < 0.0003f) ? 0.0f : std::min(q, 1.0f);
            bands[i].gate += (target - bands[i].gate) * gateK;
            if (i >= 1 && bands[i].gate < 0.02f && bands[i - 1].gate > 0.3f &&
                bands[i - 1].hr * bands[i].hr + bands[i - 1].hi * bands[i].hi < 0.0)
            {
                bands[i].hr = -bands[i].hr;
                bands[i].hi = -bands[i].hi;
            }
        }
        double y = 0.0;
        for (const auto& b : bands)
            y += b.hr * b.magnitude * b.gate;
        return y;
    }

    std::array<Band, 65> bands;
    std::array<Coefficients, 2> lowpass{};
    std::array<Dsp::BiquadState<float>, 2> states;
    int decimation = 1, counter = 0;
    float magnitudeK = 0, gateK = 0, dcK = 0, outK = 0;
    float previous = 0, current = 0, dc = 0, smooth1 = 0, smooth2 = 0;
};
} // namespace

// The stage against the plain model over a two-note figure with noise that starts loud and fades
// below the gate floor, with Down moving: equal within float rounding.
TEST(OctaveDown, MatchesPlainScalarModel)
{
    for (const double sampleRate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(sampleRate);
        const int length = (int)(0.5 * sampleRate);
        juce::Random random(5);
        std::vector<float> clean((size_t)length);
        for (int i = 0; i < length; ++i)
        {
            const double fade = std::exp(-6.0 * i / length);
            clean[(size_t)i] = (float)(fade * (0.3 * std::sin(StageTest::twoPi * 82.4 * i / sampleRate) +
                                               0.2 * std::sin(StageTest::twoPi * 246.9 * i / sampleRate))) +
                               0.001f * (random.nextFloat() - 0.5f);
        }

        juce::SmoothedValue<float> amount, referenceAmount;
        for (auto* a : {&amount, &referenceAmount})
        {
            a->reset(sampleRate, 0.1);
            a->setCurrentAndTargetValue(30.0f);
            a->setTargetValue(100.0f);
        }

        OctaveDown stage;
        stage.prepare({sampleRate, 8192, 2});
        const auto added = addedByDown(stage, clean, amount, 100);

        ReferenceOctaveDown reference(sampleRate);
        double peak = 0.0, worst = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const float expected = reference.next(clean[(size_t)i], referenceAmount.getNextValue());
            peak = std::max(peak, (double)std::abs(expected));
            worst = std::max(worst, (double)std::abs(added[(size_t)i] - expected));
        }
        EXPECT_GT(peak, 0.1);
        EXPECT_EQ(worst, 0.0);
    }
}

// Where the processor has 256-bit vectors the bank runs four bands at a time; the two-band form
// runs everywhere else. Both give the same bits, on a chord that keeps many bands and gates moving.
TEST(OctaveDown, WideAndNarrowBanksGiveTheSameBits)
{
    constexpr double sampleRate = 48000.0;
    std::vector<float> chord((size_t)sampleRate, 0.0f);
    for (double frequency : {82.41, 123.47, 196.0, 293.66, 659.26})
    {
        const auto tone = StageTest::sine(frequency, sampleRate, (int)chord.size(), 0.15f);
        for (size_t i = 0; i < chord.size(); ++i)
            chord[i] += tone[i];
    }

    const auto render = [&chord](bool narrow)
    {
        OctaveDown::setForceNarrowBank(narrow);
        OctaveDown stage;
        stage.prepare({sampleRate, 8192, 2});
        OctaveDown::setForceNarrowBank(false);
        auto amount = StageTest::steadyAmount(sampleRate, 100.0f);
        return std::make_pair(stage.isBankWide(), addedByDown(stage, chord, amount));
    };
    const auto [narrowWasWide, narrow] = render(true);
    const auto [wideWasWide, wide] = render(false);
    EXPECT_FALSE(narrowWasWide);
    if (!cpuFeatures().avx)
        GTEST_SKIP() << "this processor has no 256-bit vectors: only the two-band form runs here";
    EXPECT_TRUE(wideWasWide);
    EXPECT_EQ(narrow, wide);
    EXPECT_GT(*std::max_element(wide.begin(), wide.end()), 0.1f);
}
