// The gate shared by the drive core and Warp: detector, dead zone, gated fuzz and its level
// compensation. Every formula keeps the precision and order both sounds were voiced with, so that
// either sound is the same bit for bit through this one unit.
#include "dsp/drive/Gate.h"

#include "dsp/common/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
// Gate amount at or below this: no gate at all.
constexpr float offAtOrBelow = 0.002f;

// Gate power p rises from 0 at amount 0.3 to 1 at amount 1.
constexpr float powerStartAmount = 0.3f, powerSpanAmount = 0.7f;

// Threshold: up to amount 0.3 it rises from -64 dB by 34 dB, above it from -30 dB by 14 dB over the
// power; the gain closes fully 8 dB below it.
constexpr float thresholdLowestDb = -64.0f, thresholdRiseDb = 34.0f;
constexpr float thresholdPowerBaseDb = -30.0f, thresholdPowerRiseDb = 14.0f;
constexpr float thresholdKneeDb = 8.0f;

// Dead zone (full scale) = 0.05 p^2: small samples vanish, larger ones lose its width.
constexpr float deadZoneScale = 0.05f;

// Detector one-poles (seconds): envelope attack and release, gain attack and release.
constexpr std::array<double, 4> detectorSeconds{0.001, 0.040, 0.002, 0.012};

// Gated fuzz: input boost 34 p dB into an asymmetric hard clip (full scale), a highpass rising
// from 20 Hz by four octaves, a lowpass falling from 20 kHz by 0.4^p (at most 0.49 of the rate),
// blended in 3 times, a 400 Hz lowpass of the mix taken out for the scoop, and an output of
// -7 p dB less the level compensation.
constexpr float fuzzInputDbPerPower = 34.0f, fuzzOutputDbPerPower = -7.0f;
constexpr float fuzzClipLow = -0.03f, fuzzClipHigh = 0.09f;
constexpr float fuzzHighpassBaseHz = 20.0f, fuzzHighpassOctaves = 4.0f;
constexpr float fuzzFilterTopHz = 20000.0f, fuzzFilterFallPerPower = 0.4f;
constexpr double fuzzFilterCeilingShare = 0.49; // of the sample rate
constexpr float fuzzLowpassHz = 400.0f;
constexpr float fuzzBlend = 3.0f, fuzzScoop = 0.81f;

// The rows of the compensation tables (normalised Drive) and the last column position: power 1
// reads between the last two columns, at their end.
constexpr std::array<float, Gate::compensationRows> compensationDrives{0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f};
constexpr float lastColumnPosition = 3.999f;

static_assert((float)fuzzFilterCeilingShare == 0.49f, "the float ceiling is the double one rounded");

// Level compensation (dB) of a voicing for a normalised Drive and a gate power above 0.
float compensation(const Gate::Voicing& voicing, float driveNorm, float power) noexcept
{
    const float u = std::clamp(driveNorm, compensationDrives.front(), compensationDrives.back());
    int zone = Gate::compensationRows - 2;
    for (int z = 0; z < Gate::compensationRows - 2; ++z)
    {
        if (u <= compensationDrives[(size_t)z + 1])
        {
            zone = z;
            break;
        }
    }
    const float across = (u - compensationDrives[(size_t)zone]) /
                         (compensationDrives[(size_t)zone + 1] - compensationDrives[(size_t)zone]);

    const float column = std::clamp(4.0f * power, 0.0f, lastColumnPosition);
    const int index = (int)column;
    const float fraction = column - (float)index;
    const auto rowValue = [index, fraction](const float* row)
    { return row[index] + (row[index + 1] - row[index]) * fraction; };

    const auto& table = voicing.compensation->decibels;
    const float low = rowValue(table[zone]);
    const float high = rowValue(table[zone + 1]);
    return std::max(low + (high - low) * across, voicing.compensationFloorDb);
}
} // namespace

void Gate::prepare(double rate, const Voicing& voicing)
{
    sampleRate = rate;
    voicingInUse = voicing;
    for (size_t i = 0; i < coefficients.size(); ++i)
    {
        const float samples = (float)(detectorSeconds[i] * rate);
        coefficients[i] = Dsp::onePoleForSamples(samples);
    }

    const juce::dsp::ProcessSpec mono{rate, (juce::uint32)maximumSamples, 1};
    for (auto& channel : channels)
    {
        channel.fuzzHighpass.prepare(mono);
        channel.fuzzHighpass.setType(juce::dsp::FirstOrderTPTFilterType::highpass);
        channel.fuzzLowpass.prepare(mono);
        channel.fuzzLowpass.setType(juce::dsp::FirstOrderTPTFilterType::lowpass);
        channel.fuzzLowpass.setCutoffFrequency(fuzzLowpassHz);
        channel.fuzzFilter.prepare(mono);
        channel.fuzzFilter.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
    }
    resetDetectors();
    for (auto& store : gains)
        store.fill(1.0f);
    settings = {};
}

void Gate::resetDetectors() noexcept
{
    for (auto& channel : channels)
    {
        channel.envelope = 0.0f;
        channel.gain = 1.0f;
    }
}

void Gate::copyChannel(int from, int to) noexcept
{
    channels[(size_t)to] = channels[(size_t)from];
}

void Gate::setAmount(float amount, bool keepDetecting) noexcept
{
    auto& s = settings;
    s.amount = amount > offAtOrBelow ? amount : 0.0f;
    s.power = std::max((s.amount - powerStartAmount) / powerSpanAmount, 0.0f);
    s.running = s.amount > 0.0f || keepDetecting;

    const float p = s.power;
    s.thresholdDb = s.amount < powerStartAmount
                        ? thresholdRiseDb * s.amount / powerStartAmount + thresholdLowestDb
                        : thresholdPowerRiseDb * p + thresholdPowerBaseDb;
    s.thresholdLow = Dsp::decibelsToGain(s.thresholdDb - thresholdKneeDb);
    s.thresholdHigh = Dsp::decibelsToGain(s.thresholdDb);
    s.deadZone = deadZoneScale * p * p;

    if (p <= 0.0f)
        return;
    const double ceilingShare = voicingInUse.ceilingPrecision == CeilingPrecision::floatShare
                                    ? (double)(float)fuzzFilterCeilingShare
                                    : fuzzFilterCeilingShare;
    // (Warp was voiced with std::pow(2.0f, x) here: the two give the same float for every power in
    // (0, 1].)
    s.fuzzHighpassHz = fuzzHighpassBaseHz * std::exp2(fuzzHighpassOctaves * p);
    s.fuzzFilterHz = (float)std::min(ceilingShare * sampleRate,
                                     (double)(fuzzFilterTopHz * std::pow(fuzzFilterFallPerPower, p)));
    // Designed again only when they moved.
    for (auto& channel : channels)
    {
        if (channel.fuzzHighpass.getCutoffFrequency() != s.fuzzHighpassHz)
            channel.fuzzHighpass.setCutoffFrequency(s.fuzzHighpassHz);
        if (channel.fuzzFilter.getCutoffFrequency() != s.fuzzFilterHz)
            channel.fuzzFilter.setCutoffFrequency(s.fuzzFilterHz);
    }
}

void Gate::setDrive(float driveNorm) noexcept
{
    auto& s = settings;
    s.compensationDb = s.power > 0.0f ? compensation(voicingInUse, driveNorm, s.power) : 0.0f;
    s.fuzzIn = Dsp::decibelsToGain(fuzzInputDbPerPower * s.power);
    s.fuzzOut = Dsp::decibelsToGain(fuzzOutputDbPerPower * s.power - s.compensationDb);
}

void Gate::detect(int channelIndex, float* samples, int numSamples) noexcept
{
    const float attack = coefficients[0], release = coefficients[1];
    const float gainAttack = coefficients[2], gainRelease = coefficients[3];
    const float low = settings.thresholdLow, span = settings.thresholdHigh - settings.thresholdLow;
    const float deadZone = settings.deadZone;
    auto& channel = channels[(size_t)channelIndex];
    auto* store = gains[(size_t)channelIndex].data();
    float envelope = channel.envelope, gain = channel.gain;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float level = std::abs(x);
        envelope += (level - envelope) * (level > envelope ? attack : release);
        const float target = Dsp::smoothstep(std::clamp((envelope - low) / span, 0.0f, 1.0f));
        gain += (target - gain) * (target > gain ? gainAttack : gainRelease);
        store[i] = gain;

        samples[i] = level <= deadZone ? 0.0f : x - std::copysign(deadZone, x);
    }

    channel.envelope = envelope;
    channel.gain = gain;
}

void Gate::shape(int channelIndex, float* samples, int numSamples) noexcept
{
    const float p = settings.power;
    if (p > 0.0f)
    {
        auto& channel = channels[(size_t)channelIndex];
        const float fuzzIn = settings.fuzzIn;
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = samples[i];
            const float clipped = std::clamp(fuzzIn * y, fuzzClipLow, fuzzClipHigh);
            const float band =
                channel.fuzzFilter.processSample(0, channel.fuzzHighpass.processSample(0, clipped));
            const float mix = y + p * (fuzzBlend * band - y);
            samples[i] = mix - fuzzScoop * p * channel.fuzzLowpass.processSample(0, mix);
        }
    }

    if (voicingInUse.gainPlacement == GainPlacement::afterFuzz)
        multiplyByGains(channelIndex, samples, numSamples);
}

void Gate::applyGain(int channelIndex, float* samples, int numSamples) const noexcept
{
    if (voicingInUse.gainPlacement == GainPlacement::afterCallerLevel)
        multiplyByGains(channelIndex, samples, numSamples);
}

void Gate::multiplyByGains(int channelIndex, float* samples, int numSamples) const noexcept
{
    // Not running means no amount, hence no power and a fuzz output gain of exactly 1.
    if (!settings.running)
        return;
    const float fuzzOut = settings.fuzzOut;
    const auto* store = gains[(size_t)channelIndex].data();
    for (int i = 0; i < numSamples; ++i)
        samples[i] = samples[i] * fuzzOut * store[i];
}
