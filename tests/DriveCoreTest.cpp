// The drive core with the pedal models: the direct path against the network itself, the control
// mappings and their edge cases, the Wah's model-rate glide, resets and the identical-channel
// shortcut. The gate has its own tests (GateTest.cpp).
#include "dsp/drive/DriveCore.h"
#include "helpers/SoundPrinting.h"

#include <DriveVoicing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::unique_ptr<DriveCore> preparedCore(double sampleRate, int blockSize = 512)
{
    auto core = std::make_unique<DriveCore>();
    core->prepare({sampleRate, (juce::uint32)blockSize, 2});
    return core;
}

// A plucked-string-like test signal: a few decaying harmonics and a little noise.
std::vector<float> pluck(int length, double sampleRate, double frequency, float amplitude, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    std::vector<float> x((size_t)length);
    for (int n = 0; n < length; ++n)
    {
        const double t = n / sampleRate;
        double v = 0.0;
        for (int h = 1; h <= 4; ++h)
            v += std::sin(2.0 * pi * frequency * h * t) / h;
        x[(size_t)n] = amplitude * (float)(v * std::exp(-1.5 * t)) + noise(rng);
    }
    return x;
}

struct Controls
{
    float driveNorm, drive;
    Sound sound;
    float wah, gate;
};

// Runs `left` and `right` through the core in blocks of `block` samples.
void run(DriveCore& core, std::vector<float>& left, std::vector<float>& right, int block, const Controls& c)
{
    for (size_t offset = 0; offset < left.size(); offset += (size_t)block)
    {
        const int n = (int)std::min<size_t>((size_t)block, left.size() - offset);
        core.process(left.data() + offset, right.data() + offset, n, c.driveNorm, c.drive, c.sound, c.wah,
                     c.gate);
    }
}

float peak(const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}
} // namespace

TEST(DriveCore, PreparationCoefficientsAndPostFilters)
{
    auto core = preparedCore(48000.0);
    const float seconds[] = {0.001f, 0.04f, 0.002f, 0.012f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(core->getGate().getDetectorCoefficients()[(size_t)i],
                        1.0f - std::exp(-1.0f / (seconds[i] * 48000.0f)));
    EXPECT_FLOAT_EQ(core->getCoreFadeStep(), 1.0f / 960.0f);
    EXPECT_EQ(core->getLastSound(), Sound::warp);

    // Model 2 +3 dB and model 3 -5 dB low shelves (DC gain), model 4 +7 dB high shelf (Nyquist gain).
    auto gainAt = [](const Dsp::BiquadCoefficients& c, double z) // z = +1 for DC, -1 for Nyquist
    { return 20.0 * std::log10(std::abs((c.b0 + c.b1 * z + c.b2) / (1.0 + c.a1 * z + c.a2))); };
    for (const double rate : {44100.0, 48000.0, 8000.0})
    {
        core->prepare({rate, 256, 2});
        EXPECT_FALSE(core->isPostFilterEnabled(Sound::fuzz));
        EXPECT_FALSE(core->isPostFilterEnabled(Sound::bassy));
        ASSERT_TRUE(core->isPostFilterEnabled(Sound::mouse) && core->isPostFilterEnabled(Sound::wooly) &&
                    core->isPostFilterEnabled(Sound::saw));
        EXPECT_NEAR(gainAt(core->getPostFilter(Sound::mouse), 1.0), 3.0, 1e-9);
        EXPECT_NEAR(gainAt(core->getPostFilter(Sound::wooly), 1.0), -5.0, 1e-9);
        EXPECT_NEAR(gainAt(core->getPostFilter(Sound::saw), -1.0), 7.0, 1e-9);
        EXPECT_NEAR(gainAt(core->getPostFilter(Sound::saw), 1.0), 0.0, 1e-9);
    }
    // At 8 kHz the 8000 Hz shelf sits at 0.45 x 8000 = 3600 Hz: half its gain (3.5 dB) there.
    const auto& shelf = core->getPostFilter(Sound::saw);
    const double w = 2.0 * pi * 3600.0 / 8000.0;
    const std::complex<double> z = std::polar(1.0, -w);
    const auto response =
        (shelf.b0 + shelf.b1 * z + shelf.b2 * z * z) / (1.0 + shelf.a1 * z + shelf.a2 * z * z);
    EXPECT_NEAR(20.0 * std::log10(std::abs(response)), 3.5, 1e-6);
}

TEST(DriveCore, DirectPathAtTheModelRateIsTheNetworkTimesLevelAndFade)
{
    // Drive -10 with model 1 at a host rate equal to its own: -10 dB into the network, conditioning
    // 0, no resampling, no gate or clip; out comes the network's output times the 17.83 dB level and
    // the 20 ms fade-in.
    const double rate = DriveVoicing::modelRate[(size_t)Sounds::networkIndex(Sound::fuzz)];
    auto core = preparedCore(rate);
    std::vector<float> left = pluck(4096, rate, 110.0, 0.5f), right = left;
    const std::vector<float> input = left;
    run(*core, left, right, 256, {0.0f, -10.0f, Sound::fuzz, 0.5f, 0.0f});

    const auto& s = core->getLastSettings();
    EXPECT_FLOAT_EQ(s.preGain, std::pow(10.0f, -0.5f));
    EXPECT_EQ(s.conditioning, 0.0f);
    EXPECT_EQ(core->getLastConditioning(), 0.0f);
    EXPECT_EQ(s.excess, 0.0f);
    EXPECT_FALSE(core->getGate().isRunning());
    EXPECT_EQ(s.modelRate, rate);
    EXPECT_FLOAT_EQ(s.levelDb, 17.83f);

    PedalModel reference;
    reference.resetModel(Sound::fuzz);
    reference.setConditioning(0.0f);
    float fade = 0.0f;
    const float fadeStep = 1.0f / std::max((float)(0.02 * rate), 1.0f);
    const float level = std::pow(10.0f, 17.83f / 20.0f);
    for (size_t n = 0; n < input.size(); ++n)
    {
        fade = std::min(fade + fadeStep, 1.0f);
        const float expected = reference.stepModel(input[n] * s.preGain) * level * fade;
        ASSERT_FLOAT_EQ(left[n], expected) << n;
        ASSERT_EQ(right[n], left[n]);
    }
    EXPECT_EQ(core->getCoreFade(), 1.0f);
}

TEST(DriveCore, ControlMappings)
{
    struct Case
    {
        const char* name;
        Controls controls;
        float conditioning, excess, preGain;
        bool tanhStage;
        float inGainDb, outGainDb, levelDb;
    };
    const Case cases[] = {
        // Model 1 at full drive: s = 100, conditioning 1, 50 dB of excess; level 3.64 dB.
        {"model 1 full drive",
         {1.0f, 50.0f, Sound::fuzz, 0.5f, 0.0f},
         1.0f,
         50.0f,
         1.0f,
         false,
         0.0f,
         0.0f,
         3.64f},
        // Model 2 at normalised 0.66 (Drive 20): s = 40, conditioning 0.8; level at point 12.
        {"model 2 middle",
         {0.66f, 20.0f, Sound::mouse, 0.5f, 0.0f},
         0.8f,
         0.0f,
         1.0f,
         false,
         0.0f,
         0.0f,
         13.89f},
        // Model 3 at Drive 21.25: s = 0.529 x 65, conditioning 0.688; between level points 12 and 13.
        {"model 3 between points",
         {0.68f, 21.25f, Sound::wooly, 0.5f, 0.0f},
         0.36f / 0.68f * 1.3f,
         0.0f,
         1.0f,
         false,
         0.0f,
         0.0f,
         13.705f},
        // Models 4-5 below the middle: attenuation -14 (1 - 2 c) dB, no tanh stage; level at point 3.2.
        {"model 4 low",
         {0.32f, -2.0f, Sound::saw, 0.5f, 0.0f},
         0.0f,
         0.0f,
         std::pow(10.0f, -0.7f),
         false,
         0.0f,
         0.0f,
         22.184f},
        // Models 4-5 at full drive: the tanh stage with 36 dB in and 30.6 dB of make-up.
        {"model 5 full",
         {1.0f, 50.0f, Sound::bassy, 0.5f, 0.0f},
         1.0f,
         0.0f,
         1.0f,
         true,
         36.0f,
         30.6f,
         7.52f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto core = preparedCore(48000.0);
        std::vector<float> left(64, 0.0f), right(64, 0.0f);
        run(*core, left, right, 64, c.controls);
        const auto& s = core->getLastSettings();
        EXPECT_NEAR(s.conditioning, c.conditioning, 1e-5f);
        EXPECT_NEAR(s.excess, c.excess, 1e-4f);
        EXPECT_FLOAT_EQ(s.preGain, c.preGain);
        EXPECT_EQ(s.tanhStage, c.tanhStage);
        if (c.tanhStage)
        {
            EXPECT_NEAR(20.0f * std::log10(s.inGain), c.inGainDb, 1e-4f);
            EXPECT_NEAR(20.0f * std::log10(s.outGain), c.outGainDb, 1e-4f);
        }
        EXPECT_NEAR(s.levelDb, c.levelDb, 1e-4f);
    }
}

TEST(DriveCore, ModelOneAtFullDriveClipsIntoTheCeiling)
{
    auto core = preparedCore(48000.0);
    std::vector<float> left = pluck(9600, 48000.0, 82.0, 0.8f), right = left;
    run(*core, left, right, 480, {1.0f, 50.0f, Sound::fuzz, 0.5f, 0.0f});
    const auto& s = core->getLastSettings();
    EXPECT_FLOAT_EQ(s.excessGain, std::pow(10.0f, 2.5f));
    EXPECT_FLOAT_EQ(s.clipGain, std::pow(10.0f, 1.25f));
    EXPECT_EQ(s.ceiling, 0.12f);
    // Excess alone runs the gate detector, at its lowest threshold (-64 dB), without gated fuzz.
    const auto& gate = core->getGate().getSettings();
    EXPECT_TRUE(gate.running);
    EXPECT_EQ(gate.amount, 0.0f);
    EXPECT_EQ(gate.power, 0.0f);
    EXPECT_FLOAT_EQ(gate.thresholdDb, -64.0f);
    // The output clip bounds every sample by the ceiling times the level, whatever the network does,
    // up to the ringing of the half-band that brings the oversampled clip back to the host rate: at
    // most the sum of the magnitudes of its impulse response (both input phases).
    double decimatorGain = 0.0;
    for (int phase = 0; phase < 2; ++phase)
    {
        Dsp::HalfBandPair pair;
        for (int n = 0; n < 400; ++n)
            decimatorGain +=
                std::abs(pair.down(n == 0 && phase == 0 ? 1.0 : 0.0, n == 0 && phase == 1 ? 1.0 : 0.0));
    }
    EXPECT_LT(decimatorGain, 2.5);
    EXPECT_LE(peak(left), 0.12f * s.levelGain * (float)decimatorGain);
    EXPECT_GT(peak(left), 0.5f * 0.12f * s.levelGain); // and a hard clip reaches well into it
}

TEST(DriveCore, WahAtMiddleGlidesModelFourDownToItsLowestRate)
{
    auto core = preparedCore(44100.0, 64);
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    const Controls controls{0.6f, 15.0f, Sound::saw, 0.5f, 0.0f};
    core->process(left.data(), right.data(), 64, controls.driveNorm, controls.drive, Sound::saw, 0.5f, 0.0f);
    // Reset puts the exponent at the Wah position (0), then it glides toward -1.25 (no onset yet:
    // 1.4 s since the last one) a quarter of the way per 512 samples at 44.1 kHz, in 32-sample steps.
    EXPECT_NEAR(core->getRateExponent(), -1.25 * (1.0 - std::pow(0.75, 64.0 / 512.0)), 1e-5);
    for (int call = 0; call < 2000; ++call)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        core->process(left.data(), right.data(), 64, controls.driveNorm, controls.drive, Sound::saw, 0.5f,
                      0.0f);
    }
    EXPECT_NEAR(core->getRateExponent(), -1.25f, 1e-6f);
    // 44100 / 2^1.25 = 18541.8 Hz (about 18544 Hz).
    EXPECT_NEAR(core->getLastSettings().modelRate, 44100.0 / std::pow(2.0, 1.25), 0.01);
    EXPECT_NEAR(core->getChannel(0).resampler.getRatio(), 1.0 / std::pow(2.0, 1.25), 1e-6);

    // A note restarts the onset clock: the glide lifts the rate back toward 44.1 kHz, then it falls.
    std::vector<float> note = pluck(64 * 80, 44100.0, 110.0, 0.5f), noteRight = note;
    double highest = 0.0;
    for (int call = 0; call < 80; ++call)
    {
        core->process(note.data() + 64 * call, noteRight.data() + 64 * call, 64, 0.6f, 15.0f, Sound::saw,
                      0.5f, 0.0f);
        highest = std::max(highest, core->getLastSettings().modelRate);
    }
    EXPECT_GT(highest, 35000.0);
}

TEST(DriveCore, ModelChangeResetsAndFadesInButWarpLeavesThePedalStateAlone)
{
    auto core = preparedCore(48000.0, 480);
    std::vector<float> left = pluck(4800, 48000.0, 110.0, 0.3f), right = left;
    run(*core, left, right, 480, {0.5f, 10.0f, Sound::wooly, 0.5f, 0.0f});
    EXPECT_EQ(core->getLastSound(), Sound::wooly);
    EXPECT_EQ(core->getCoreFade(), 1.0f);

    // Warp in between: no reset, no change to the fade or the smoothed controls.
    const auto controlsBefore = core->getSmoothedControls();
    std::vector<float> warpLeft(480, 0.1f), warpRight(480, 0.1f);
    core->process(warpLeft.data(), warpRight.data(), 480, 0.9f, 40.0f, Sound::warp, 0.2f, 0.7f);
    EXPECT_EQ(core->getLastSound(), Sound::wooly);
    EXPECT_EQ(core->getCoreFade(), 1.0f);
    EXPECT_EQ(core->getSmoothedControls(), controlsBefore);

    // A new model resets and fades in over 20 ms (960 samples at 48 kHz); the controls jump.
    std::vector<float> l2(480, 0.1f), r2(480, 0.1f);
    core->process(l2.data(), r2.data(), 480, 0.7f, 30.0f, Sound::mouse, 0.5f, 0.0f);
    EXPECT_EQ(core->getLastSound(), Sound::mouse);
    EXPECT_NEAR(core->getCoreFade(), 0.5f, 1e-5f);
    EXPECT_EQ(core->getSmoothedControls()[0], 0.7f);
    core->process(l2.data(), r2.data(), 480, 0.7f, 30.0f, Sound::mouse, 0.5f, 0.0f);
    EXPECT_NEAR(core->getCoreFade(), 1.0f, 1e-5f);
    core->process(l2.data(), r2.data(), 1, 0.7f, 30.0f, Sound::mouse, 0.5f, 0.0f);
    EXPECT_EQ(core->getCoreFade(), 1.0f);

    // Same model: the controls move a quarter of the way per 512 samples at 44.1 kHz, in steps
    // every 32 samples counted across calls (5761 samples so far: 15 steps fall in this call); a
    // conditioning change below 0.001 keeps the applied value.
    core->process(l2.data(), r2.data(), 480, 0.8f, 30.0f, Sound::mouse, 0.5f, 0.0f);
    EXPECT_NEAR(core->getSmoothedControls()[0],
                0.7 + 0.1 * (1.0 - std::pow(0.75, 15 * 32 * 44100.0 / (512 * 48000.0))), 1e-6);
    const float applied = core->getLastConditioning();
    const float nearby = core->getSmoothedControls()[0] + 0.0003f;
    core->process(l2.data(), r2.data(), 480, nearby, 30.0f, Sound::mouse, 0.5f, 0.0f);
    EXPECT_EQ(core->getLastConditioning(), applied);
}

namespace
{
struct HandOffCase
{
    Sound sound;
    double rate;
    float driveNorm, drive, wah, gate;
};
} // namespace

TEST(DriveCore, IdenticalChannelsBecomingDifferentContinueWithoutAClick)
{
    // Channel 1 must continue from channel 0's whole state: its output in the first different
    // block equals what channel 0 would produce from the same input, bit for bit.
    const HandOffCase cases[] = {
        {Sound::fuzz, 48000.0, 0.9f, 40.0f, 0.5f, 0.8f},  // resampled, gate, gated fuzz and excess clip
        {Sound::mouse, 44100.0, 0.5f, 10.0f, 0.5f, 0.1f}, // direct, post filter, gate without power
        {Sound::saw, 48000.0, 0.8f, 30.0f, 0.7f, 0.0f},   // shaper, tanh stage, gliding rate
        {Sound::bassy, 44100.0, 0.4f, 0.0f, 0.3f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sound << " at " << c.rate);
        const int block = 256, identicalBlocks = 40;
        const int length = block * (identicalBlocks + 4);
        const std::vector<float> first = pluck(length, c.rate, 98.0, 0.4f, 1);
        std::vector<float> second = first;
        // From the hand-off block on, the right channel gets a different (but continuing) signal.
        const std::vector<float> other = pluck(length, c.rate, 98.0, 0.4f, 2);
        for (int n = block * identicalBlocks; n < length; ++n)
            second[(size_t)n] = other[(size_t)n];

        auto core = preparedCore(c.rate, block);
        auto reference = preparedCore(c.rate, block); // channel 0 fed with the right channel's input
        std::vector<float> l = first, r = second, refLeft = second, refRight = second;
        const Controls controls{c.driveNorm, c.drive, c.sound, c.wah, c.gate};
        for (int b = 0; b < identicalBlocks + 4; ++b)
        {
            const size_t offset = (size_t)(b * block);
            core->process(l.data() + offset, r.data() + offset, block, controls.driveNorm, controls.drive,
                          c.sound, controls.wah, controls.gate);
            reference->process(refLeft.data() + offset, refRight.data() + offset, block, controls.driveNorm,
                               controls.drive, c.sound, controls.wah, controls.gate);
            EXPECT_EQ(core->areChannelsIdentical(), b < identicalBlocks);
        }
        for (int n = block * identicalBlocks; n < length; ++n)
            ASSERT_EQ(r[(size_t)n], refLeft[(size_t)n]) << n;

        // And no click at the hand-off: the step there is no larger than the signal's own steps.
        float largestStep = 0.0f;
        for (int n = block * (identicalBlocks - 8); n < block * identicalBlocks - 1; ++n)
            largestStep = std::max(largestStep, std::abs(r[(size_t)n + 1] - r[(size_t)n]));
        const int h = block * identicalBlocks;
        EXPECT_LE(std::abs(r[(size_t)h] - r[(size_t)h - 1]), 2.0f * largestStep + 1e-6f);
        EXPECT_GT(peak(r, (size_t)h), 0.0f);
    }
}

TEST(DriveCore, SilenceAndExtremeInputsStayFinite)
{
    for (int network = 0; network < Sounds::numNetworks; ++network)
    {
        const Sound sound = Sounds::ofNetwork(network);
        auto core = preparedCore(96000.0, 300);
        std::vector<float> left(3000), right(3000);
        for (size_t n = 0; n < left.size(); ++n)
        {
            left[n] = (n / 300) % 2 == 0 ? 0.0f : (n % 2 == 0 ? 1.0f : -1.0f) * 4.0f;
            right[n] = -left[n];
        }
        run(*core, left, right, 300, {1.0f, 50.0f, sound, 1.0f, 1.0f});
        for (size_t n = 0; n < left.size(); ++n)
            ASSERT_TRUE(std::isfinite(left[n]) && std::isfinite(right[n])) << sound << " sample " << n;
    }
}

TEST(DriveCore, PreparingAgainStartsLikeANewCore)
{
    // Every filter, ring and detector state is cleared and the next call resets the model, so a
    // core prepared again (as after a non-finite output) sounds exactly like a new one.
    for (const Sound sound : {Sound::fuzz, Sound::saw})
    {
        SCOPED_TRACE(nameOf(sound));
        const Controls controls{0.9f, 40.0f, sound, 0.8f, sound == Sound::fuzz ? 0.9f : 0.0f};
        auto used = preparedCore(48000.0, 480);
        std::vector<float> left = pluck(9600, 48000.0, 98.0, 0.5f, 1),
                           right = pluck(9600, 48000.0, 98.0, 0.5f, 2);
        run(*used, left, right, 480, controls);
        used->prepare({48000.0, 480, 2});

        auto fresh = preparedCore(48000.0, 480);
        std::vector<float> l1 = pluck(4800, 48000.0, 147.0, 0.4f, 3),
                           r1 = pluck(4800, 48000.0, 147.0, 0.4f, 4);
        std::vector<float> l2 = l1, r2 = r1;
        run(*used, l1, r1, 480, controls);
        run(*fresh, l2, r2, 480, controls);
        EXPECT_EQ(l1, l2);
        EXPECT_EQ(r1, r2);
        EXPECT_GT(peak(l1), 0.01f);
    }
}
