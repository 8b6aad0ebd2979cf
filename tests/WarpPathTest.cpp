// The Warp sound: drive-dependent settings, the static curve of the shaper chain, the lowpass,
// the glide of the polynomial amount, the expander, the fade-in after construction and
// independence from the call size. Its gate has its own tests (GateTest.cpp).
#include "dsp/drive/warp/WarpPath.h"
#include "helpers/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Trim after the clipper, as the sound is voiced (dB).
double designTrimDb(double drive)
{
    return 4.1 + 5.76 * std::tanh((drive - 43.27) / 16.4) - 10.1 * std::tanh((drive + 1.17) / 11.19);
}

// A Warp path driven the way the drive core drives it: settings first, then the block, in calls
// of `callSize` samples.
struct WarpRig
{
    WarpRig(double rate, int blockSize)
        : sampleRate(rate)
    {
        warp->prepare({rate, (juce::uint32)blockSize, 2});
        warp->reset();
    }

    void run(std::vector<float>& left, std::vector<float>* right, float driveNorm, float drive, float gate,
             int callSize)
    {
        const int total = (int)left.size();
        for (int start = 0; start < total; start += callSize)
        {
            const int n = std::min(callSize, total - start);
            warp->updateDriveSettings(drive);
            warp->process(left.data() + start, right != nullptr ? right->data() + start : nullptr, n,
                          driveNorm, drive, gate);
        }
    }

    // Both channels the same signal; returns the left output.
    std::vector<float> runStereo(const std::vector<float>& input, float driveNorm, float drive, float gate,
                                 int callSize = 512)
    {
        std::vector<float> left = input, right = input;
        run(left, &right, driveNorm, drive, gate, callSize);
        return left;
    }

    int samples(double seconds) const { return (int)std::lround(seconds * sampleRate); }

    double sampleRate;
    std::unique_ptr<WarpPath> warp = std::make_unique<WarpPath>();
};

// A number as part of a test name, which takes letters, digits and underscores: -0.05 -> minus0p05.
std::string nameOf(float value)
{
    std::ostringstream text;
    text << value;
    std::string name;
    for (const char c : text.str())
        name += c == '-' ? std::string("minus") : c == '.' ? std::string("p") : std::string(1, c);
    return name;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Drive-dependent settings: trim, lowpass cutoff (capped at 49 % of the rate), polynomial amount
// and the chain's gain targets.

struct DriveSettingsCase
{
    double sampleRate;
    float drive, trimDb, cutoff, shapeAmount;
};

TEST(WarpDriveSettings, FollowTheDriveCurves)
{
    const DriveSettingsCase cases[] = {
        {48000.0, -10.0f, 5.0f, 20000.0f, 0.0f},   {32000.0, -10.0f, 5.0f, 15680.0f, 0.0f},
        {48000.0, 0.0f, -2.65f, 5000.0f, 0.0f},    {8000.0, 0.0f, -2.65f, 3920.0f, 0.0f},
        {48000.0, 10.0f, -9.15f, 4400.0f, 50.05f}, {48000.0, 20.0f, -10.67f, 3800.0f, 67.44f},
        {44100.0, 50.0f, -3.76f, 2000.0f, 100.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fs " << c.sampleRate << ", drive " << c.drive);
        WarpRig rig(c.sampleRate, 64);
        std::vector<float> block(64, 0.1f);
        rig.run(block, nullptr, 0.5f, c.drive, 0.0f, 64);

        const auto& grain = rig.warp->getGrain();
        EXPECT_NEAR(grain.getTrimDecibels(), c.trimDb, 0.01);
        EXPECT_NEAR(grain.getLowpassCutoff(), c.cutoff, 0.01);
        EXPECT_NEAR(grain.getShapeAmountTarget(), c.shapeAmount, 0.01);

        const auto& chain = grain.getChain();
        EXPECT_NEAR(chain.get<Grain<float>::driveGainPosition>().getGainLinear(),
                    std::pow(10.0, c.drive / 20.0), 1.0e-5 * std::pow(10.0, c.drive / 20.0));
        EXPECT_NEAR(chain.get<Grain<float>::trimGainPosition>().getGainLinear(),
                    std::pow(10.0, c.trimDb / 20.0), 0.002);
        EXPECT_NEAR(grain.getOutputTrim().getGainLinear(), std::pow(10.0, -0.1), 1.0e-6);
    }
}

// ---------------------------------------------------------------------------------------------
// Static curve, once every ramp has settled: a constant input x gives
// atan(1.4 g (x + k P(x))) / atan(1.4) times the trim and -2 dB, the lowpass passing DC.
// This catches the order of pre-shaper and gain, the polynomial and the constants of the trim.

struct StaticCurveCase
{
    float drive, input;
};

void PrintTo(const StaticCurveCase& c, std::ostream* out)
{
    *out << "Drive " << c.drive << ", input " << c.input;
}

class WarpStaticCurve : public testing::TestWithParam<StaticCurveCase>
{
};

TEST_P(WarpStaticCurve, MatchesTheShaperChain)
{
    const auto [drive, input] = GetParam();
    WarpRig rig(48000.0, 512);
    const auto output = rig.runStereo(std::vector<float>((size_t)rig.samples(0.5), input), 0.5f, drive, 0.0f);

    const std::array<double, 9> polynomial{0, 1, 1.2, 8, 4, 7, 2, 3, 1.5};
    double p = 0.0;
    for (int i = 8; i >= 0; --i)
        p = p * input + polynomial[(size_t)i];

    const double amount = std::pow(std::clamp(drive / 50.0, 0.0, 1.0), 0.43);
    const double shaped = input + amount * p;
    const double clipped = std::atan(1.4 * std::pow(10.0, drive / 20.0) * shaped) / std::atan(1.4);
    const double expected = clipped * std::pow(10.0, (designTrimDb(drive) - 2.0) / 20.0);

    EXPECT_NEAR(output.back(), expected, 2.0e-4 * std::abs(expected));
}

INSTANTIATE_TEST_SUITE_P(WarpDriveAndLevel, WarpStaticCurve,
                         testing::Values(StaticCurveCase{-10.0f, 0.01f}, StaticCurveCase{-10.0f, -0.8f},
                                         StaticCurveCase{0.0f, 0.3f}, StaticCurveCase{10.0f, -0.05f},
                                         StaticCurveCase{10.0f, 0.2f}, StaticCurveCase{30.0f, 0.004f},
                                         StaticCurveCase{30.0f, -0.004f}, StaticCurveCase{50.0f, 0.002f},
                                         StaticCurveCase{50.0f, -0.002f}, StaticCurveCase{50.0f, 0.5f},
                                         StaticCurveCase{50.0f, -0.5f}),
                         [](const testing::TestParamInfo<StaticCurveCase>& test) {
                             return "Drive" + nameOf(test.param.drive) + "_Input" + nameOf(test.param.input);
                         });

// ---------------------------------------------------------------------------------------------
// The drive-dependent lowpass is 3 dB down at its cutoff (small signals, where the clipper is
// linear and the polynomial is off).

TEST(WarpLowpass, IsThreeDecibelsDownAtItsCutoff)
{
    struct Case
    {
        double sampleRate;
        float drive;
        double cutoff;
    };
    const Case cases[] = {{48000.0, -10.0f, 20000.0}, {48000.0, 0.0f, 5000.0}, {32000.0, -10.0f, 15680.0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fs " << c.sampleRate << ", drive " << c.drive);
        const auto gainAt = [&c](double frequency)
        {
            WarpRig rig(c.sampleRate, 512);
            const int length = rig.samples(1.0);
            const auto out =
                rig.runStereo(StageTest::sine(frequency, c.sampleRate, length, 0.01f), 0.3f, c.drive, 0.0f);
            const int window = StageTest::wholePeriods(frequency, c.sampleRate, 0.3);
            return StageTest::amplitudeAt(out, frequency, c.sampleRate, length - window, window);
        };
        EXPECT_NEAR(StageTest::decibels(gainAt(c.cutoff) / gainAt(100.0)), -3.0103, 0.02);
    }
}

// ---------------------------------------------------------------------------------------------
// The polynomial amount steps once per sample, both channels shaped with the same amount: a
// stereo call moves it as far as a mono call, and one call as far as the same samples cut short.

TEST(WarpShapeAmount, StepsOncePerSampleWhateverTheChannelsAndCalls)
{
    WarpRig stereo(48000.0, 512), mono(48000.0, 512), pieces(48000.0, 512);
    const int rampSteps = 4800; // 0.1 s
    const auto input = StageTest::sine(440.0, 48000.0, 512, 0.05f);

    std::vector<float> left = input, right = input, alone = input, cutLeft = input, cutRight = input;
    stereo.run(left, &right, 0.5f, 10.0f, 0.0f, 512);
    mono.run(alone, nullptr, 0.5f, 10.0f, 0.0f, 512);
    pieces.run(cutLeft, &cutRight, 0.5f, 10.0f, 0.0f, 37);

    const float target = stereo.warp->getGrain().getShapeAmountTarget();
    EXPECT_NEAR(stereo.warp->getGrain().getShapeAmount(), target * 512.0f / rampSteps, 1.0e-3f * target);
    EXPECT_NEAR(mono.warp->getGrain().getShapeAmount(), target * 512.0f / rampSteps, 1.0e-3f * target);

    // The same input on both channels gives the same output, and the same as the mono call and
    // as the call cut into 37-sample pieces.
    EXPECT_EQ(left, alone);
    EXPECT_EQ(right, left);
    EXPECT_EQ(cutLeft, left);
    EXPECT_EQ(cutRight, right);
}

// ---------------------------------------------------------------------------------------------
// Expander: after a loud input the detector releases over 80 ms; the gain stays exactly 1 until
// the envelope falls below 0.00126 and then falls over 60 ms to its floor 1 - q,
// q = clamp((D - 10) / 15, 0, 1). For D <= 10 it never acts.

struct ExpanderCase
{
    float drive, floor;
};

void PrintTo(const ExpanderCase& c, std::ostream* out)
{
    *out << "Drive " << c.drive << ", floor " << c.floor;
}

class WarpExpander : public testing::TestWithParam<ExpanderCase>
{
};

TEST_P(WarpExpander, ClosesOnSilenceToItsFloor)
{
    const auto [drive, floor] = GetParam();
    const double fs = 48000.0;
    WarpRig rig(fs, 512);
    rig.runStereo(std::vector<float>((size_t)rig.samples(0.5), 0.5f), 0.8f, drive, 0.0f);
    ASSERT_EQ(rig.warp->getGrain().getExpanderGain(), 1.0f);

    // Silence, one sample per call, recording the gain.
    const int silence = rig.samples(1.5);
    std::vector<float> gains;
    for (int i = 0; i < silence; ++i)
    {
        float l = 0.0f, r = 0.0f;
        rig.warp->updateDriveSettings(drive);
        rig.warp->process(&l, &r, 1, 0.8f, drive, 0.0f);
        gains.push_back(rig.warp->getGrain().getExpanderGain());
    }

    // The detector's own single-precision coefficient, so that the crossing lands on the sample.
    const double release = std::exp(-1.0f / (0.08f * (float)fs));
    const double fall = std::exp(-1.0 / (0.06 * fs));
    const auto crossing = [release](double level) { return std::log(level / 0.5) / std::log(release); };
    const int opensUntil = (int)crossing(0.00126), closedFrom = (int)crossing(0.00032);

    if (floor >= 1.0f)
    {
        EXPECT_TRUE(std::all_of(gains.begin(), gains.end(), [](float g) { return g == 1.0f; }));
        return;
    }

    // (Just past the crossing the deficit is below one step of a float under 1, hence the margin.)
    EXPECT_EQ(gains[(size_t)opensUntil - 3], 1.0f);
    EXPECT_LT(gains[(size_t)opensUntil + 50], 1.0f);
    EXPECT_TRUE(std::is_sorted(gains.rbegin(), gains.rend())) << "the gain only falls";

    // Below the closed level the gain approaches its floor with the 60 ms fall.
    const size_t at = (size_t)closedFrom + 2400;
    const double ratio = (gains[at + 100] - floor) / (gains[at] - floor);
    EXPECT_NEAR(ratio, std::pow(fall, 100.0), 2.0e-3);
    EXPECT_NEAR(gains.back(), floor, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P(WarpDrive, WarpExpander,
                         testing::Values(ExpanderCase{-10.0f, 1.0f}, ExpanderCase{10.0f, 1.0f},
                                         ExpanderCase{17.5f, 0.5f}, ExpanderCase{50.0f, 0.0f}),
                         [](const testing::TestParamInfo<ExpanderCase>& test) {
                             return "Drive" + nameOf(test.param.drive) + "_Floor" + nameOf(test.param.floor);
                         });

TEST(WarpExpander, SilencesAQuietInputAtFullDrive)
{
    WarpRig rig(48000.0, 512);
    const auto loud = StageTest::sine(110.0, 48000.0, rig.samples(0.5), 0.5f);
    const auto quiet = StageTest::sine(110.0, 48000.0, rig.samples(1.5), 1.0e-5f); // -100 dBFS
    const auto out = rig.runStereo(StageTest::concatenate(loud, quiet), 1.0f, 50.0f, 0.0f);

    // At first the quiet tone comes through the +50 dB chain; once closed, nothing does.
    const int start = rig.samples(0.5);
    EXPECT_GT(StageTest::peakOf(out, start + rig.samples(0.3), start + rig.samples(0.35)), 1.0e-3f);
    EXPECT_LT(StageTest::peakOf(out, rig.samples(1.9), rig.samples(2.0)), 1.0e-6f);
}

// ---------------------------------------------------------------------------------------------
// After construction the two chain gains and the output trim rise from 0 together over 0.3 s, so
// a small constant input comes out as (n / 0.3 fs)^3 of its settled level. A later preparation
// snaps the gains to their targets: no fade.

TEST(WarpFadeIn, FirstCallAfterConstructionRisesOverAThirdOfASecond)
{
    WarpRig rig(48000.0, 512);
    const float drive = -10.0f;
    const auto input = std::vector<float>((size_t)rig.samples(0.5), 0.01f);
    const auto out = rig.runStereo(input, 0.0f, drive, 0.0f);

    const int ramp = rig.samples(0.3);
    const float settled = out.back();
    EXPECT_LT(std::abs(out[0]), 1.0e-9f);
    for (double fraction : {0.1, 0.5, 0.8})
    {
        const int n = (int)(fraction * ramp);
        EXPECT_NEAR(out[(size_t)n] / settled, std::pow((n + 1.0) / ramp, 3.0), 2.0e-3) << "at " << fraction;
    }
    EXPECT_TRUE(std::is_sorted(out.begin(), out.begin() + ramp));
    EXPECT_NEAR(out[(size_t)ramp + 10], settled, 1.0e-5f * settled);

    rig.warp->prepare({48000.0, 512, 2});
    rig.warp->reset();
    // No fade this time: at sample 40 a fade would still be at 1e-8 of the level. What is left is
    // the anti-aliased clipper's filters ringing on the step at the top of the band.
    const auto again = rig.runStereo(std::vector<float>(512, 0.01f), 0.0f, drive, 0.0f);
    EXPECT_NEAR(again[40], settled, 0.01f * settled);
    EXPECT_NEAR(again.back(), settled, 1.0e-5f * settled);
}

// ---------------------------------------------------------------------------------------------
// Once the glides have settled, the output does not depend on how the block is cut into calls,
// from one sample to the largest call, with the whole path (expander, gate and fuzz) running.

TEST(WarpCallSize, SettledOutputDoesNotDependOnIt)
{
    const double fs = 48000.0;
    const int length = 48000;
    auto leftIn = StageTest::sine(110.0, fs, length, 0.4f);
    auto rightIn = StageTest::sine(165.0, fs, length, 0.2f);

    std::vector<std::vector<float>> outputs;
    for (int callSize : {512, 1, 37, 8192})
    {
        WarpRig rig(fs, 8192);
        std::vector<float> left = leftIn, right = rightIn;
        rig.run(left, &right, 1.0f, 50.0f, 0.9f, callSize);
        outputs.push_back(StageTest::concatenate(left, right));
    }

    const auto settledDifference = [length](const std::vector<float>& a, const std::vector<float>& b)
    {
        float difference = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = length / 2; i < length; ++i)
            {
                const size_t at = (size_t)(channel * length + i);
                difference = std::max(difference, std::abs(a[at] - b[at]));
            }
        return difference;
    };

    const float reference = StageTest::peakOf(outputs[0], length / 2, 2 * length);
    ASSERT_GT(reference, 0.01f);
    for (size_t i = 1; i < outputs.size(); ++i)
        EXPECT_LT(settledDifference(outputs[0], outputs[i]), 1.0e-5f * reference) << "call size case " << i;
}
