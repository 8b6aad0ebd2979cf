#include "dsp/drive/warp/WarpPath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float gateOffAmount = 0.002f; // Gate at or below this: no gate at all

// The Gate amount follows the chain's control glide (Dsp::ControlGlide).
constexpr int gateStepSamples = Dsp::ControlGlide::stepSamples;
constexpr float gateSnap = 2.0e-5f; // this close, or no longer moving in float: arrived

// Gate power p rises from 0 at amount 0.3 to 1 at amount 1; below 0.3 the threshold rises from
// -64 dB to -30 dB, above it from -30 dB to -16 dB; the gain closes fully 8 dB below the threshold.
constexpr float fuzzStartAmount = 0.3f, fuzzRangeAmount = 0.7f;
constexpr float thresholdFloorDb = -64.0f, thresholdRiseDb = 34.0f, thresholdFuzzBaseDb = -30.0f,
                thresholdFuzzRiseDb = 14.0f, thresholdKneeDb = 8.0f;
constexpr float deadZoneScale = 0.05f; // dead zone = 0.05 p^2

// Gated fuzz: input boost 34 p dB into an asymmetric hard clip, a highpass rising from 20 Hz by
// four octaves, a lowpass falling from 20 kHz to 8 kHz, a 400 Hz lowpass subtracted for the
// mid-scoop, and an output of -7 p dB less the level compensation.
constexpr float fuzzInputDb = 34.0f, fuzzOutputDb = -7.0f;
constexpr float fuzzClipLow = -0.03f, fuzzClipHigh = 0.09f;
constexpr float fuzzHighpassBase = 20.0f, fuzzHighpassOctaves = 4.0f;
constexpr float fuzzFilterBase = 20000.0f, fuzzFilterFall = 0.4f, maxCutoffRatio = 0.49f;
constexpr float fuzzLowpassCutoff = 400.0f;
constexpr float fuzzBlend = 3.0f, fuzzScoop = 0.81f;

// Level compensation (dB): rows at the normalised drives below, columns at gate power 0, 0.25,
// 0.5, 0.75 and 1. No lower limit is applied to the interpolated value.
constexpr std::array<float, 6> compensationDrives{0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f};
constexpr float compensationTable[6][5] = {
    {0.0f, -1.1f, -1.96f, -3.5f, -5.59f},    {0.0f, -1.34f, -2.53f, -4.32f, -6.52f},
    {0.0f, -1.46f, -3.18f, -5.53f, -8.27f},  {0.0f, -1.69f, -3.68f, -5.49f, -7.3f},
    {0.0f, -2.87f, -6.87f, -11.9f, -16.97f}, {0.0f, -2.93f, -7.42f, -14.24f, -23.92f},
};
constexpr float lastColumnPosition = 3.999f;

float decibelsToGain(float decibels) noexcept
{
    return std::pow(10.0f, decibels / 20.0f);
}
} // namespace

void WarpPath::prepare(const juce::dsp::ProcessSpec& spec, const std::array<float, 4>& coefficients)
{
    grain.prepare(spec);

    const auto blockSize = std::max<juce::uint32>(spec.maximumBlockSize, 1);
    const juce::dsp::ProcessSpec stereo{spec.sampleRate, blockSize, 2};

    gateSampleRate = spec.sampleRate;
    gateCoefficients = coefficients;

    fuzzHighpass.prepare(stereo);
    fuzzHighpass.setType(juce::dsp::FirstOrderTPTFilterType::highpass);
    fuzzLowpass.prepare(stereo);
    fuzzLowpass.setType(juce::dsp::FirstOrderTPTFilterType::lowpass);
    fuzzLowpass.setCutoffFrequency(fuzzLowpassCutoff);
    fuzzFilter.prepare(stereo);
    fuzzFilter.setType(juce::dsp::StateVariableTPTFilterType::lowpass);

    gateGlide = Dsp::ControlGlide::shareFor(spec.sampleRate);
    gateClock = 0;
    for (auto& gains : gateGains)
        gains.fill(1.0f);

    fuzzHighpass.reset();
    fuzzLowpass.reset();
    fuzzFilter.reset();
    gateEnvelope = {0.0f, 0.0f};
    gateGain = {1.0f, 1.0f};
    gateAmount = -1.0f;
}

void WarpPath::reset() noexcept
{
    grain.reset();
}

void WarpPath::updateDriveSettings(float drive) noexcept
{
    grain.updateDriveSettings(drive);
}

float WarpPath::gateCompensation(float driveNorm, float power) noexcept
{
    const float u = std::clamp(driveNorm, compensationDrives.front(), compensationDrives.back());
    size_t zone = 4;
    for (size_t z = 0; z < 4; ++z)
    {
        if (u <= compensationDrives[z + 1])
        {
            zone = z;
            break;
        }
    }
    const float across =
        (u - compensationDrives[zone]) / (compensationDrives[zone + 1] - compensationDrives[zone]);

    const float column = std::clamp(4.0f * power, 0.0f, lastColumnPosition);
    const int index = (int)column;
    const float fraction = column - (float)index;
    const auto rowValue = [index, fraction](const float* row)
    { return row[index] + (row[index + 1] - row[index]) * fraction; };

    const float lo = rowValue(compensationTable[zone]);
    const float hi = rowValue(compensationTable[zone + 1]);
    return lo + (hi - lo) * across;
}

void WarpPath::process(float* left, float* right, int numSamples, float driveNorm, float drive,
                       float gate) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    const int numChannels = right != nullptr ? 2 : 1;
    bool settingsDue = gateAmount < 0.0f;
    if (gateAmount < 0.0f)
        gateAmount = gate;
    gateDrive = driveNorm;

    // The call runs in pieces: up to the next gate step while the Gate amount glides, otherwise up
    // to the size of the per-sample gate store, so the gate runs over calls of any length.
    for (int offset = 0; offset < numSamples;)
    {
        const bool gliding = gateAmount != gate;
        const int length = gliding ? std::min(numSamples - offset, gateStepSamples - gateClock)
                                   : std::min(numSamples - offset, maximumGateSamples);
        if (gateClock == 0 && gliding)
        {
            gateAmount = Dsp::ControlGlide::toward(gateAmount, gate, gateGlide, gateSnap);
            settingsDue = true;
        }
        if (settingsDue)
            updateGateSettings();
        settingsDue = false;

        float* const piece[2] = {left + offset, right != nullptr ? right + offset : nullptr};
        if (gateActive)
            runGateDetector(piece, numChannels, length);
        grain.process(piece, numChannels, length, drive);
        if (gateActive)
            applyGateOutput(piece, numChannels, length);

        gateClock = (gateClock + length) % gateStepSamples;
        offset += length;
    }
}

void WarpPath::updateGateSettings() noexcept
{
    gateOpenAmount = gateAmount > gateOffAmount ? gateAmount : 0.0f;
    gatePower = std::max((gateOpenAmount - fuzzStartAmount) / fuzzRangeAmount, 0.0f);
    gateActive = gateOpenAmount > 0.0f;
    if (!gateActive)
        return;

    const float a = gateOpenAmount, p = gatePower;
    const float threshold = a < fuzzStartAmount ? thresholdRiseDb * a / fuzzStartAmount + thresholdFloorDb
                                                : thresholdFuzzRiseDb * p + thresholdFuzzBaseDb;
    gateLow = decibelsToGain(threshold - thresholdKneeDb);
    gateHigh = decibelsToGain(threshold);

    if (p > 0.0f)
    {
        fuzzHighpass.setCutoffFrequency(fuzzHighpassBase * std::pow(2.0f, fuzzHighpassOctaves * p));
        fuzzFilter.setCutoffFrequency((float)std::min(
            maxCutoffRatio * gateSampleRate, (double)(fuzzFilterBase * std::pow(fuzzFilterFall, p))));
    }

    deadZone = deadZoneScale * p * p;
}

// Follows each channel's level as it enters the path and stores the gate gain per sample; the
// dead zone then takes the smallest samples out before the shaper.
void WarpPath::runGateDetector(float* const* channels, int numChannels, int numSamples) noexcept
{
    const float attack = gateCoefficients[0], release = gateCoefficients[1];
    const float gainAttack = gateCoefficients[2], gainRelease = gateCoefficients[3];
    const float span = gateHigh - gateLow;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = channels[c];
        auto* gains = gateGains[(size_t)c].data();
        float envelope = gateEnvelope[(size_t)c], gain = gateGain[(size_t)c];

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float level = std::abs(x);
            envelope += (level - envelope) * (level > envelope ? attack : release);
            const float target = Dsp::smoothstep(std::clamp((envelope - gateLow) / span, 0.0f, 1.0f));
            gain += (target - gain) * (target > gain ? gainAttack : gainRelease);
            gains[i] = gain;

            samples[i] = level <= deadZone ? 0.0f : (x > 0.0f ? x - deadZone : x + deadZone);
        }

        gateEnvelope[(size_t)c] = envelope;
        gateGain[(size_t)c] = gain;
    }
}

void WarpPath::applyGateOutput(float* const* channels, int numChannels, int numSamples) noexcept
{
    const float p = gatePower;
    gateCompensationDb = p > 0.0f ? gateCompensation(gateDrive, p) : 0.0f;
    const float fuzzInputGain = decibelsToGain(fuzzInputDb * p);
    fuzzOutputGain = decibelsToGain(fuzzOutputDb * p - gateCompensationDb);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = channels[c];
        const auto* gains = gateGains[(size_t)c].data();

        for (int i = 0; i < numSamples; ++i)
        {
            float y = samples[i];
            if (p > 0.0f)
            {
                const float clipped = std::clamp(fuzzInputGain * y, fuzzClipLow, fuzzClipHigh);
                const float high = fuzzHighpass.processSample(c, clipped);
                const float band = fuzzFilter.processSample(c, high);
                const float mix = y + p * (fuzzBlend * band - y);
                y = mix - fuzzScoop * p * fuzzLowpass.processSample(c, mix);
            }
            samples[i] = y * fuzzOutputGain * gains[i];
        }
    }
}
