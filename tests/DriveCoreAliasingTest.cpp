// Aliasing of the drive core's sounds at full Drive, and the anti-aliased curves they are built
// from: the antiderivatives, the ill-conditioned step, the 2x half-band pairs and the flat curve.
#include "dsp/drive/Antiderivative.h"
#include "dsp/drive/DriveCore.h"
#include "helpers/SoundPrinting.h"

#include <AliasingAnalysis.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

TEST(AntiderivativeCurves, IntegralsDifferentiateToTheCurves)
{
    const Dsp::SoftKneeCurve knee{0.6, 0.3};
    const Dsp::TanhClipCurve clip{0.12, 17.78};
    const Dsp::AtanClipCurve atanClip{1.4, 0.950546861};
    const double h = 1.0e-5;
    for (double x : {-40.0, -3.0, -0.61, -0.59, -0.2, 0.0, 0.05, 0.3, 0.6, 0.62, 1.5, 40.0})
    {
        EXPECT_NEAR((knee.integral(x + h) - knee.integral(x - h)) / (2.0 * h), knee(x), 1.0e-6) << x;
        const double y = x / 50.0; // the clip's corner lies near ceiling / gain = 0.007
        EXPECT_NEAR((clip.integral(y + h) - clip.integral(y - h)) / (2.0 * h), clip(y), 1.0e-5) << y;
        EXPECT_NEAR((atanClip.integral(x + h) - atanClip.integral(x - h)) / (2.0 * h), atanClip(x), 1.0e-6)
            << x;
    }
    EXPECT_DOUBLE_EQ(knee.integral(0.0), 0.0);
    EXPECT_DOUBLE_EQ(knee.integral(2.0), knee.integral(-2.0));
    EXPECT_TRUE(std::isfinite(clip.integral(1.0e4))); // log cosh of a huge argument does not overflow
    EXPECT_DOUBLE_EQ(atanClip.integral(0.0), 0.0);
    EXPECT_DOUBLE_EQ(atanClip.integral(3.0), atanClip.integral(-3.0));
}

TEST(AntiderivativeCurves, StepsAroundTheIllConditionedLimitAgree)
{
    // Just above and just below the step where the quotient gives way to the midpoint, and on a
    // repeated input, the output is the curve's mean over the step (the curve at the midpoint).
    const Dsp::SoftKneeCurve knee{0.6, 0.3};
    for (double step : {0.0, 5.0e-7, 2.0e-6, 1.0e-4})
    {
        Dsp::Antiderivative a;
        a.follow(0.9);
        a.begin(knee);
        EXPECT_NEAR(a.process(knee, 0.9 + step), knee(0.9 + 0.5 * step), 1.0e-7) << step;
    }
    // Across the corner the output is the exact mean: from 0 to 1.2 it is F(1.2) / 1.2.
    Dsp::Antiderivative a;
    a.begin(knee);
    const double across = a.process(knee, 1.2);
    EXPECT_NEAR(across, knee.integral(1.2) / 1.2, 1.0e-12);
    EXPECT_LT(across, knee(1.2));
    EXPECT_NEAR(a.process(knee, 1.2), knee(1.2), 1.0e-12); // a repeated input gives the curve itself
}

// Up- and down-conversion of a tone: its level after the round trip (dB) and the level of the
// upper image the up-conversion leaves at the doubled rate, relative to the up-converted signal.
template <typename HalfBand>
std::pair<double, double> roundTrip(double fraction)
{
    constexpr int length = 8192, skip = 512;
    HalfBand pair;
    double inEnergy = 0.0, outEnergy = 0.0, imageCos = 0.0, imageSin = 0.0, upEnergy = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double x = std::sin(2.0 * pi * fraction * n);
        double first = 0.0, second = 0.0;
        pair.up(x, first, second);
        const double y = pair.down(first, second);
        if (n < skip)
            continue;
        inEnergy += x * x;
        outEnergy += y * y;
        // The image sits at (1 - fraction) / 2 of the doubled rate.
        const double w = 2.0 * pi * (1.0 - fraction) / 2.0;
        imageCos += first * std::cos(w * 2 * n) + second * std::cos(w * (2 * n + 1));
        imageSin += first * std::sin(w * 2 * n) + second * std::sin(w * (2 * n + 1));
        upEnergy += first * first + second * second;
    }
    const double count = 2.0 * (length - skip);
    const double imageEnergy = 2.0 * (imageCos * imageCos + imageSin * imageSin) / count;
    return {10.0 * std::log10(outEnergy / inEnergy), 10.0 * std::log10(imageEnergy / upEnergy)};
}

TEST(HalfBandPair, RoundTripKeepsTheBandAndRejectsTheImages)
{
    // The short design: tones up to 30 % of the host rate come back at their level, images at least
    // 50 dB down. The steep design: up to 49 %, images of tones up to 45 % (at 55 % and above) at
    // least 58 dB down.
    for (double fraction : {0.02, 0.15, 0.28})
    {
        const auto [levelDb, imageDb] = roundTrip<Dsp::HalfBandPair>(fraction);
        EXPECT_NEAR(levelDb, 0.0, 0.01) << fraction;
        EXPECT_LT(imageDb, -50.0) << fraction;
    }
    for (double fraction : {0.02, 0.28, 0.45, 0.49})
    {
        const auto [levelDb, imageDb] = roundTrip<Dsp::PolyphaseHalfBand<Dsp::SteepHalfBand>>(fraction);
        EXPECT_NEAR(levelDb, 0.0, 0.01) << fraction;
        if (fraction <= 0.45)
        {
            EXPECT_LT(imageDb, -58.0) << fraction;
        }
    }

    // The delay at low frequencies: a step settles within a few samples to 1, and its centre of
    // gravity (the low-frequency delay) is under 1.5 host samples.
    Dsp::HalfBandPair pair;
    double previous = 0.0, delay = 0.0;
    for (int n = 0; n < 256; ++n)
    {
        double first = 0.0, second = 0.0;
        pair.up(1.0, first, second);
        const double y = pair.down(first, second);
        delay += n * (y - previous);
        previous = y;
    }
    EXPECT_NEAR(previous, 1.0, 1.0e-9);
    EXPECT_LT(delay, 1.5);
    EXPECT_GT(delay, 0.5);
}

TEST(FlatOversampledCurve, KeepsTheBandFlatWhereTheCurveIsLinear)
{
    // Small tones through the Warp clipper's curve (linear there, slope 1.4 / atan(1.4)): the mean's
    // droop compensated, the level up to 49 % of the host rate is the low-frequency level within
    // 0.02 dB (uncompensated, the mean alone would take 2.9 dB off 49 %).
    const Dsp::AtanClipCurve curve{1.4, 0.950546861};
    const auto levelDb = [&curve](double fraction)
    {
        constexpr int length = 16384, skip = 4096;
        Dsp::FlatOversampledCurve flat;
        double inEnergy = 0.0, outEnergy = 0.0;
        for (int n = 0; n < length; ++n)
        {
            const double x = 1.0e-3 * std::sin(2.0 * pi * fraction * n);
            const double y = flat.process(curve, x);
            if (n >= skip)
            {
                inEnergy += x * x;
                outEnergy += y * y;
            }
        }
        return 10.0 * std::log10(outEnergy / inEnergy);
    };
    const double reference = levelDb(0.01);
    EXPECT_NEAR(reference, 20.0 * std::log10(1.4 / 0.950546861), 0.001);
    for (double fraction : {0.1, 0.3, 0.417, 0.4535, 0.49})
        EXPECT_NEAR(levelDb(fraction) - reference, 0.0, 0.02) << fraction;
}

// The pedal curves while the drive excess is off: the half-bands do not run on every bypassed
// sample, yet a curve switched on continues as if they had: exactly after a bypass shorter than the
// filters' memory (or after a reset), and within 1e-10 of the signal after any longer one. The
// reference runs the half-bands on every sample.
TEST(OversampledCurve, SwitchedOnAfterABypassContinuesAsIfItsFiltersHadRunAllAlong)
{
    struct Reference
    {
        Dsp::HalfBandPair filters;
        Dsp::Antiderivative curve;

        double process(const Dsp::TanhClipCurve& c, double x)
        {
            double first = 0.0, second = 0.0;
            filters.up(x, first, second);
            first = curve.process(c, first);
            second = curve.process(c, second);
            return filters.down(first, second);
        }
        void bypass(double x)
        {
            double first = 0.0, second = 0.0;
            filters.up(x, first, second);
            curve.follow(second);
            filters.down(first, second);
        }
    };

    const Dsp::TanhClipCurve clip{0.12, 3.0};
    constexpr int memory = Dsp::OversampledCurve::memory;
    // Bypass lengths before the curve comes on, each after a stretch of curve.
    for (const int bypassed : {1, memory - 1, memory, memory + 1, 10 * memory, 20000})
    {
        SCOPED_TRACE(bypassed);
        Dsp::OversampledCurve curve;
        Reference reference;
        curve.reset();
        int n = 0;
        const auto signal = [&n] { return 0.4 * std::sin(0.031 * n) + 0.2 * std::sin(0.77 * n); };
        double largest = 0.0;
        // Bypass from reset, curve on, bypass, curve on again.
        for (const int stretch : {bypassed, 300, bypassed, 300})
        {
            const bool on = stretch == 300;
            if (on)
            {
                curve.begin(clip);
                reference.curve.begin(clip);
            }
            for (int i = 0; i < stretch; ++i, ++n)
            {
                const double x = signal();
                if (!on)
                {
                    EXPECT_EQ(curve.bypass(x), x);
                    reference.bypass(x);
                    continue;
                }
                const double y = curve.process(clip, x), expected = reference.process(clip, x);
                largest = std::max(largest, std::abs(y - expected));
                if (bypassed <= memory)
                {
                    ASSERT_EQ(y, expected) << "sample " << n;
                }
            }
        }
        EXPECT_LT(largest, 1.0e-10);
    }
}

// Drive 50 at 48 kHz, a 1244.5 Hz sine at 0.3 peak on both channels, 512-sample calls, the 1 s after
// the first 2.5 s analysed as quillmark-aliasing does (its `core` stage).
struct FullDriveCase
{
    Sound sound;
    // Energy off the harmonic grid, relative to the whole output. For the networks' sounds the bound
    // sits about 1 dB above what the shipped networks measure here. They run at 88.2 kHz, so their
    // own edges hardly fold any more (Fuzz's network alone reads -65 dB on this tone); what is left
    // at this far end of Drive is the output clip 25 (Fuzz) and 15 dB (Mouse) deep, which turns
    // what the network leaves off the harmonics into a larger share of its flattened output, and,
    // for Fuzz, the circuit's own sputter, which its network learnt.
    double aliasBoundDb;
    // Levels of harmonics 2..10 relative to the fundamental (dB), measured with the same tone and
    // analysis at 192 kHz, where the anti-aliased curves around the network disturb them least.
    double harmonicsDb[9];
};

// A harmonic the sound hardly has (below -60 dB): it only has to stay there.
constexpr double quiet = -60.0;

const FullDriveCase fullDriveCases[] = {
    // Warp's reference is its own 48 kHz output before its clipper was anti-aliased: its lowpass
    // differs with the rate, and its odd harmonics stood far enough above the fold to read true.
    {Sound::warp, -55.0, {quiet, -14.81, quiet, -23.40, quiet, -29.62, quiet, -34.73, quiet}},
    // Fuzz's even harmonics at this setting come from its sputter, which follows the band of what
    // the knee hands the network (3.7 dB lower at 192 kHz, where the square's edges reach it
    // sharper): they are the 48 kHz figures.
    {Sound::fuzz, -30.5, {-24.53, -9.60, -24.63, -14.15, -24.79, -17.25, -25.03, -19.67, -25.33}},
    {Sound::mouse, -43.0, {-32.33, -9.68, -32.45, -14.31, -32.65, -17.53, -32.92, -20.10, -33.26}},
    {Sound::wooly, -66.0, {-10.70, -15.14, -17.34, -18.13, -22.22, -22.46, -28.53, -28.37, -36.62}},
};

TEST(DriveCoreAliasing, FullDriveStaysOffTheFoldAndKeepsItsHarmonics)
{
    constexpr double rate = 48000.0, frequency = 1244.5, peak = 0.3;
    constexpr int blockSize = 512;
    const int settle = (int)std::lround(2.5 * rate), measured = (int)std::lround(1.0 * rate);

    for (const auto& c : fullDriveCases)
    {
        SCOPED_TRACE(nameOf(c.sound));
        DriveCore core;
        core.prepare({rate, (juce::uint32)blockSize, 2});
        const juce::ScopedNoDenormals noDenormals;

        std::vector<float> left(blockSize), right(blockSize), output;
        double cycles = 0.0;
        for (int offset = 0; offset < settle + measured; offset += blockSize)
        {
            const int length = std::min(blockSize, settle + measured - offset);
            for (int i = 0; i < length; ++i)
            {
                left[(size_t)i] = right[(size_t)i] = (float)(peak * std::sin(2.0 * pi * cycles));
                cycles += frequency / rate;
                cycles -= std::floor(cycles);
            }
            core.process(left.data(), right.data(), length, 1.0f, 50.0f, c.sound, 0.5f, 0.0f);
            for (int i = 0; i < length; ++i)
                if (offset + i >= settle)
                    output.push_back(left[(size_t)i]);
        }
        if (Sounds::usesNetwork(c.sound))
        {
            EXPECT_GT(core.getLastSettings().excess, 0.0f); // the knee and the clip are on
        }

        AliasingAnalysis::Settings settings;
        settings.sampleRate = rate;
        settings.fundamental = frequency;
        const auto figures = AliasingAnalysis::analyse(output, settings);
        EXPECT_LT(figures.aliasDb, c.aliasBoundDb);
        for (int k = 2; k <= AliasingAnalysis::numHarmonics; ++k)
        {
            const double measuredDb = figures.harmonicsDb[(size_t)k - 1], referenceDb = c.harmonicsDb[k - 2];
            if (referenceDb == quiet)
            {
                EXPECT_LT(measuredDb, quiet) << "harmonic " << k;
            }
            else
            {
                // Within 1 dB (Wooly's quietest harmonics read up to 0.7 dB lower here than at 192 kHz).
                EXPECT_NEAR(measuredDb, referenceDb, 1.0) << "harmonic " << k;
            }
        }
    }
}
} // namespace
