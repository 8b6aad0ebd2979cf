// The gate in both of its voicings, run through the drive core as the chain runs it: Warp
// and the pedal sounds (Fuzz, Mouse, Wooly). Its settings over amount, drive and voicing, the off point, the glide
// of the amount, closing on quiet input and opening on loud, the plain gate below the fuzz, the
// gated fuzz against a reference, and calls of any length.
#include "dsp/drive/DriveCore.h"
#include "helpers/SoundPrinting.h"
#include "helpers/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Controls
{
    float driveNorm, drive, gate;
};

std::unique_ptr<DriveCore> preparedCore(double sampleRate, int blockSize = 512)
{
    auto core = std::make_unique<DriveCore>();
    core->prepare({sampleRate, (juce::uint32)blockSize, 2});
    return core;
}

// Runs `left` and `right` through the core with `sound` (Wah in the middle) in calls of `call`.
void run(DriveCore& core, Sound sound, std::vector<float>& left, std::vector<float>& right, int call,
         const Controls& c)
{
    for (size_t offset = 0; offset < left.size(); offset += (size_t)call)
    {
        const int n = (int)std::min<size_t>((size_t)call, left.size() - offset);
        core.process(left.data() + offset, right.data() + offset, n, c.driveNorm, c.drive, sound, 0.5f,
                     c.gate);
    }
}

// Both channels the same signal; returns the left output.
std::vector<float> runStereo(DriveCore& core, Sound sound, const std::vector<float>& input, const Controls& c,
                             int call = 512)
{
    std::vector<float> left = input, right = input;
    run(core, sound, left, right, call, c);
    return left;
}

const Gate& gateOf(const DriveCore& core, Sound sound)
{
    return sound == Sound::warp ? core.getWarp().getGate() : core.getGate();
}

// The Gate value after its glide: Warp glides it alone, the drive core with its other controls.
float glidedGate(const DriveCore& core, Sound sound)
{
    return sound == Sound::warp ? core.getWarp().getGateAmount() : core.getSmoothedControls()[3];
}

// Detector coefficients of 1 ms, 40 ms, 2 ms and 12 ms: t fs in double, narrowed, the rest in float.
std::array<float, 4> detectorCoefficientsFor(double sampleRate)
{
    std::array<float, 4> coefficients{};
    const std::array<double, 4> times{0.001, 0.04, 0.002, 0.012};
    for (size_t i = 0; i < times.size(); ++i)
        coefficients[i] = 1.0f - std::exp(-1.0f / (float)(times[i] * sampleRate));
    return coefficients;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Settings: off at or below 0.002; below 0.3 a threshold 34 a / 0.3 - 64 dB and no power; above,
// power p = (a - 0.3) / 0.7, threshold 14 p - 30 dB, dead zone 0.05 p^2, fuzz input 34 p dB and
// output -7 p dB less the compensation, which each voicing interpolates from its own table
// (pedal sounds held at -6 dB or above, Warp without limit). The synth sounds have no gate.

TEST(GateSettings, FollowAmountDriveAndVoicing)
{
    struct Case
    {
        Sound sound;
        float driveNorm, gate;
        float amount, power, thresholdDb, deadZone, compensationDb;
        bool running;
        const char* what;
    };
    const Case cases[] = {
        {Sound::fuzz, 0.5f, 0.002f, 0.0f, 0.0f, -64.0f, 0.0f, 0.0f, false, "exactly 0.002: off"},
        {Sound::warp, 0.5f, 0.002f, 0.0f, 0.0f, -64.0f, 0.0f, 0.0f, false, "exactly 0.002: off"},
        {Sound::fuzz, 0.5f, 0.0021f, 0.0021f, 0.0f, 34.0f * 0.0021f / 0.3f - 64.0f, 0.0f, 0.0f, true,
         "just above"},
        {Sound::mouse, 0.5f, 0.15f, 0.15f, 0.0f, -47.0f, 0.0f, 0.0f, true,
         "detector and dead zone, no power"},
        {Sound::fuzz, 0.3f, 0.65f, 0.65f, 0.5f, -23.0f, 0.0125f, 6.07f, true, "row 0.3 exactly, column 0.5"},
        {Sound::mouse, 0.6f, 1.0f, 1.0f, 1.0f, -16.0f, 0.05f, 6.640925f, true, "between rows, last column"},
        {Sound::wooly, 0.1f, 1.0f, 1.0f, 1.0f, -16.0f, 0.05f, -6.0f, true, "-14.7 dB held at -6 dB"},
        {Sound::saw, 0.5f, 1.0f, 0.0f, 0.0f, -64.0f, 0.0f, 0.0f, false, "no gate for the synth sounds"},
        {Sound::warp, 1.0f, 1.0f, 1.0f, 1.0f, -16.0f, 0.05f, -23.91032f, true,
         "power 1 reads column 3.999, no lower limit: about seven times out"},
        {Sound::warp, 0.8f, 1.0f, 1.0f, 1.0f, -16.0f, 0.05f, -12.13156f, true,
         "halfway between the 0.7 and 0.9 rows"},
        {Sound::warp, 0.1f, 1.0f, 1.0f, 1.0f, -16.0f, 0.05f, -5.58791f, true, "first row"},
        {Sound::warp, 0.05f, 0.475f, 0.475f, 0.25f, -26.5f, 0.003125f, -1.1f, true,
         "drive below the first row held there"},
        {Sound::warp, 0.5f, 0.65f, 0.65f, 0.5f, -23.0f, 0.0125f, -3.18f, true, "a row and a column exactly"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << nameOf(c.sound) << ", drive " << c.driveNorm << ", gate " << c.gate
                                        << ": " << c.what);
        auto core = preparedCore(48000.0, 64);
        std::vector<float> left = StageTest::sine(220.0, 48000.0, 64, 0.3f), right = left;
        run(*core, c.sound, left, right, 64, {c.driveNorm, -10.0f + 60.0f * c.driveNorm, c.gate});

        const auto& s = gateOf(*core, c.sound).getSettings();
        EXPECT_FLOAT_EQ(s.amount, c.amount);
        EXPECT_NEAR(s.power, c.power, 1e-6f);
        EXPECT_EQ(s.running, c.running);
        EXPECT_NEAR(s.thresholdDb, c.thresholdDb, 1e-4f);
        EXPECT_FLOAT_EQ(s.thresholdLow, std::pow(10.0f, (s.thresholdDb - 8.0f) / 20.0f));
        EXPECT_FLOAT_EQ(s.thresholdHigh, std::pow(10.0f, s.thresholdDb / 20.0f));
        EXPECT_NEAR(s.deadZone, c.deadZone, 1e-7f);
        if (!c.running)
            continue; // Warp derives its fuzz gains only while the gate runs
        EXPECT_NEAR(s.compensationDb, c.compensationDb, 1e-4f);
        EXPECT_NEAR(20.0f * std::log10(s.fuzzOut), -7.0f * c.power - c.compensationDb, 1e-4f);
        EXPECT_NEAR(20.0f * std::log10(s.fuzzIn), 34.0f * c.power, 1e-4f);
    }
}

// The fuzz filter's ceiling, 0.49 of the rate, binds below about 16 kHz at full power. The pedal
// models round it from double, Warp from float: at 8010 Hz these are neighbouring floats, and each
// voicing keeps its own, so that neither sound changes.
TEST(GateSettings, FuzzFilterCeilingKeepsEachVoicingsPrecision)
{
    const double rate = 8010.0;
    float ceilings[2] = {};
    for (const Sound sound : {Sound::warp, Sound::fuzz})
    {
        auto core = preparedCore(rate, 64);
        std::vector<float> left(64, 0.1f), right = left;
        run(*core, sound, left, right, 64, {0.5f, 20.0f, 1.0f});
        ceilings[Sounds::indexOf(sound)] = gateOf(*core, sound).getSettings().fuzzFilterHz;
    }
    EXPECT_EQ(ceilings[0], (float)(0.49f * rate));
    EXPECT_EQ(ceilings[1], (float)(0.49 * rate));
    EXPECT_NE(ceilings[0], ceilings[1]);
}

// ---------------------------------------------------------------------------------------------
// Behaviour over both voicings: Warp and the three pedal models.

class GateVoicing : public testing::TestWithParam<Sound>
{
};

// Gate 0.15: threshold -47 dB, no gated fuzz. A -70 dB sine is gated out, a -20 dB one passes.
TEST_P(GateVoicing, ClosesOnQuietSignalAndOpensOnLoudOne)
{
    const Sound sound = GetParam();
    for (const float amplitude : {0.000316f, 0.1f})
    {
        auto core = preparedCore(48000.0);
        runStereo(*core, sound, StageTest::sine(220.0, 48000.0, 24000, amplitude), {0.5f, 5.0f, 0.15f}, 480);
        const float gain = gateOf(*core, sound).getGain(0);
        if (amplitude < 0.001f)
            EXPECT_LT(gain, 1e-3f);
        else
            EXPECT_GT(gain, 0.999f);
    }
}

// At or below 0.002 there is no gate at all: the output is the ungated one to the bit. Just above,
// the gate (threshold near -64 dB) shuts a -100 dB tail.
TEST_P(GateVoicing, AtOrBelowTheMinimumThereIsNoGate)
{
    const Sound sound = GetParam();
    const auto input = StageTest::concatenate(StageTest::sine(220.0, 48000.0, 12000, 0.3f),
                                              StageTest::sine(220.0, 48000.0, 36000, 1.0e-5f));
    auto none = preparedCore(48000.0), minimum = preparedCore(48000.0), above = preparedCore(48000.0);
    const auto outNone = runStereo(*none, sound, input, {0.3f, 0.0f, 0.0f});
    const auto outMinimum = runStereo(*minimum, sound, input, {0.3f, 0.0f, 0.002f});
    const auto outAbove = runStereo(*above, sound, input, {0.3f, 0.0f, 0.0021f});

    EXPECT_FALSE(gateOf(*minimum, sound).isRunning());
    EXPECT_EQ(outMinimum, outNone);

    EXPECT_TRUE(gateOf(*above, sound).isRunning());
    EXPECT_LT(StageTest::peakOf(outAbove, 36000, 48000), 0.01f * StageTest::peakOf(outNone, 36000, 48000));
}

// The amount glides a quarter of the way per 512 samples at 44.1 kHz (per 11.6 ms), in steps every
// 32 samples: the same per unit of time whatever the rate and the call size. The first call takes
// the value as it is.
TEST_P(GateVoicing, AmountGlidesAQuarterOfTheWayPerElevenMilliseconds)
{
    const Sound sound = GetParam();
    for (double rate : {48000.0, 96000.0})
    {
        for (int call : {1, 64, 2048})
        {
            auto core = preparedCore(rate, 2048);
            std::vector<float> first(64, 0.0f), firstRight = first, rest(4096, 0.0f), restRight = rest;
            run(*core, sound, first, firstRight, 64, {0.5f, 0.0f, 0.8f});
            EXPECT_FLOAT_EQ(glidedGate(*core, sound), 0.8f);
            run(*core, sound, rest, restRight, call, {0.5f, 0.0f, 0.0f});
            const double expected = 0.8 * std::pow(0.75, 4096.0 * 44100.0 / (512.0 * rate));
            EXPECT_NEAR(glidedGate(*core, sound), expected, 1e-5) << rate << " Hz, calls of " << call;
        }
    }
}

// Calls of any length run the gate: one call of 16384 samples gives exactly what calls of 512
// give, and the gate closes on a quiet tail.
TEST_P(GateVoicing, LongCallsRunTheGateLikeShortOnes)
{
    const Sound sound = GetParam();
    constexpr int length = 16384, tailStart = 10000;
    auto input = StageTest::sine(110.0, 44100.0, tailStart, 0.3f);
    for (int n = 0; n < tailStart; ++n)
        input[(size_t)n] *= (float)std::exp(-1.5 * n / 44100.0);
    input = StageTest::concatenate(input, StageTest::noise(length - tailStart, 7, 0.003f));

    const auto render = [&](int preparedBlock, int call, float gate)
    {
        auto core = preparedCore(44100.0, preparedBlock);
        return runStereo(*core, sound, input, {1.0f, 50.0f, gate}, call);
    };
    const auto whole = render(length, length, 0.8f);
    EXPECT_EQ(whole, render(512, 512, 0.8f));

    const auto open = render(length, length, 0.0f);
    EXPECT_LT(StageTest::peakOf(whole, length - 2048, length),
              0.05f * StageTest::peakOf(open, length - 2048, length));
}

// Full gate at full drive: the fuzz at full power stays finite and audible.
TEST_P(GateVoicing, FullGateAtFullDriveStaysFiniteAndAudible)
{
    const Sound sound = GetParam();
    auto core = preparedCore(48000.0);
    const auto out =
        runStereo(*core, sound, StageTest::sine(110.0, 48000.0, 48000, 0.3f), {1.0f, 50.0f, 1.0f});
    EXPECT_EQ(gateOf(*core, sound).getSettings().power, 1.0f);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_GT(StageTest::peakOf(out, 24000, 48000), 0.01f);
}

INSTANTIATE_TEST_SUITE_P(WarpAndPedals, GateVoicing,
                         testing::Values(Sound::warp, Sound::fuzz, Sound::mouse, Sound::wooly),
                         [](const testing::TestParamInfo<Sound>& test) { return nameOf(test.param); });

// ---------------------------------------------------------------------------------------------
// Below 0.3: threshold 34 a / 0.3 - 64 dB with an 8 dB knee, no fuzz, no compensation. A tone
// 6 dB over the threshold passes as without a gate; one 14 dB under it is shut.

struct PlainGateCase
{
    Sound sound;
    float gate;
};

void PrintTo(const PlainGateCase& c, std::ostream* out)
{
    *out << nameOf(c.sound) << " at Gate " << c.gate;
}

class GatePlain : public testing::TestWithParam<PlainGateCase>
{
};

TEST_P(GatePlain, OpensAboveAndShutsBelowTheThreshold)
{
    const auto [sound, gate] = GetParam();
    const double threshold = std::pow(10.0, (34.0 * gate / 0.3 - 64.0) / 20.0);
    const auto input =
        StageTest::concatenate(StageTest::sine(1000.0, 48000.0, 12000, (float)(threshold * 2.0)),
                               StageTest::sine(1000.0, 48000.0, 36000, (float)(threshold * 0.2)));
    auto gated = preparedCore(48000.0), open = preparedCore(48000.0);
    const auto outGated = runStereo(*gated, sound, input, {0.3f, 0.0f, gate});
    const auto outOpen = runStereo(*open, sound, input, {0.3f, 0.0f, 0.0f});

    const auto& s = gateOf(*gated, sound).getSettings();
    EXPECT_EQ(s.compensationDb, 0.0f);
    EXPECT_EQ(s.fuzzOut, 1.0f);
    const float scale = std::max(1.0f, StageTest::peakOf(outOpen, 4800, 12000));
    for (int i = 4800; i < 12000; ++i)
        ASSERT_NEAR(outGated[(size_t)i], outOpen[(size_t)i], 1.0e-6f * scale) << "sample " << i;
    EXPECT_LT(StageTest::peakOf(outGated, 36000, 48000), 1.0e-3f * StageTest::peakOf(outOpen, 36000, 48000));
}

INSTANTIATE_TEST_SUITE_P(WarpAndFuzz, GatePlain,
                         testing::Values(PlainGateCase{Sound::warp, 0.01f}, PlainGateCase{Sound::warp, 0.1f},
                                         PlainGateCase{Sound::warp, 0.29f}, PlainGateCase{Sound::fuzz, 0.01f},
                                         PlainGateCase{Sound::fuzz, 0.1f}, PlainGateCase{Sound::fuzz, 0.29f}),
                         [](const testing::TestParamInfo<PlainGateCase>& test)
                         {
                             return nameOf(test.param.sound) + "_Gate" +
                                    std::to_string((int)std::lround(test.param.gate * 100.0f)) + "Percent";
                         });

// ---------------------------------------------------------------------------------------------
// The Warp gate stage against a plain reference of it: detector with the fuzz-range threshold
// 14 p - 30 dB, dead zone 0.05 p^2 before the shaper, then the gated fuzz per channel and the
// output gain 10^((-7 p - comp) / 20) times the gate gain. The shaper chain in between is the
// Warp path itself with the gate off, fed the dead-zoned input.

TEST(GateWarp, GatedFuzzMatchesAReferenceOfTheGateStage)
{
    struct Case
    {
        float driveNorm, drive, gate;
    };
    const Case cases[] = {{0.8f, 25.0f, 0.65f}, {1.0f, 50.0f, 1.0f}};
    const double fs = 48000.0;
    const int length = 24000, callSize = 480;

    // Notes that decay into silence and start again, so that the gate opens and closes.
    std::vector<float> inputs[2];
    for (int c = 0; c < 2; ++c)
    {
        inputs[c] = StageTest::sine(c == 0 ? 110.0 : 147.0, fs, length, 0.5f);
        for (int i = 0; i < length; ++i)
            inputs[c][(size_t)i] *= (float)std::exp(-20.0 * std::fmod(i / fs, 0.25));
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "gate " << c.gate);
        const float p = (c.gate - 0.3f) / 0.7f;
        const float threshold = 14.0f * p - 30.0f;
        const float low = std::pow(10.0f, (threshold - 8.0f) / 20.0f),
                    high = std::pow(10.0f, threshold / 20.0f);
        const float deadZone = 0.05f * p * p;
        const auto k = detectorCoefficientsFor(fs);

        std::vector<float> shaped[2], gateGains[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            float envelope = 0.0f, gain = 1.0f;
            for (float x : inputs[ch])
            {
                envelope += (std::abs(x) - envelope) * (std::abs(x) > envelope ? k[0] : k[1]);
                const float s = std::clamp((envelope - low) / (high - low), 0.0f, 1.0f);
                const float target = s * s * (3.0f - 2.0f * s);
                gain += (target - gain) * (target > gain ? k[2] : k[3]);
                gateGains[ch].push_back(gain);
                shaped[ch].push_back(std::abs(x) <= deadZone ? 0.0f : x - std::copysign(deadZone, x));
            }
        }
        auto chainOnly = preparedCore(fs, callSize);
        run(*chainOnly, Sound::warp, shaped[0], shaped[1], callSize, {c.driveNorm, c.drive, 0.0f});

        juce::dsp::FirstOrderTPTFilter<float> highpass, lowpass;
        juce::dsp::StateVariableTPTFilter<float> band;
        const juce::dsp::ProcessSpec spec{fs, (juce::uint32)callSize, 2};
        highpass.prepare(spec);
        highpass.setType(juce::dsp::FirstOrderTPTFilterType::highpass);
        highpass.setCutoffFrequency(20.0f * std::pow(2.0f, 4.0f * p));
        lowpass.prepare(spec);
        lowpass.setCutoffFrequency(400.0f);
        band.prepare(spec);
        band.setCutoffFrequency(std::min(0.49f * (float)fs, 20000.0f * std::pow(0.4f, p)));

        auto core = preparedCore(fs, callSize);
        std::vector<float> left = inputs[0], right = inputs[1];
        run(*core, Sound::warp, left, right, callSize, {c.driveNorm, c.drive, c.gate});
        const std::vector<float>* outputs[2] = {&left, &right};

        // The compensation is the one checked against its table above.
        const float fuzzIn = std::pow(10.0f, 34.0f * p / 20.0f);
        const float fuzzOut =
            std::pow(10.0f, (-7.0f * p - core->getWarp().getGate().getSettings().compensationDb) / 20.0f);

        for (int ch = 0; ch < 2; ++ch)
        {
            float worst = 0.0f, peak = 0.0f;
            for (int i = 0; i < length; ++i)
            {
                const float y = shaped[ch][(size_t)i];
                const float h = highpass.processSample(ch, std::clamp(fuzzIn * y, -0.03f, 0.09f));
                const float mix = y + p * (3.0f * band.processSample(ch, h) - y);
                const float expected =
                    (mix - 0.81f * p * lowpass.processSample(ch, mix)) * fuzzOut * gateGains[ch][(size_t)i];
                worst = std::max(worst, std::abs((*outputs[ch])[(size_t)i] - expected));
                peak = std::max(peak, std::abs(expected));
            }
            EXPECT_LT(worst, 1.0e-5f * peak) << "channel " << ch;
            EXPECT_LT(*std::min_element(gateGains[ch].begin(), gateGains[ch].end()), 0.01f)
                << "the gate closes";
        }
    }
}
