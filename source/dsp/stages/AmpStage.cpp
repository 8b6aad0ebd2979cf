#include "dsp/stages/AmpStage.h"

#include "dsp/common/DspHelpers.h"

#include <cmath>

namespace
{
// Saturation: tanh (drive x) / drive, unity slope at 0.
constexpr float saturationDrive = 2.38864f;

// Compressor: threshold -10 dBFS, ratio 6:1, 6 dB soft knee, 1 ms attack, 200 ms release.
// Below -13.1 dBFS (the knee's lower end) the reduction is 0 and the logarithm is skipped.
constexpr float kneeStartLevel = 0.22130945f;
constexpr float thresholdDb = -10.0f;
constexpr float halfKneeDb = 3.0f;
constexpr float kneeWidthDb = 12.0f;           // 2 x the 6 dB knee, the denominator of the quadratic knee
constexpr float reductionSlope = 0.833333313f; // 1 - 1/6
constexpr double attackSeconds = 0.001;
constexpr double releaseSeconds = 0.2;
constexpr float makeupDb = 9.5f;

// Switch crossfade between the dry input and the stage's output.
constexpr double rampSeconds = 0.02;

// Equaliser: a highpass, a lowpass and twelve peaking sections.
constexpr double highpassFrequency = 73.9153; // Hz
constexpr double highpassQ = 0.937905;        // alpha = sin (w0) / 1.87581
constexpr double lowpassFrequency = 6000.0;   // Hz
constexpr double lowpassQ = 2.0;              // alpha = sin (w0) / 4

struct PeakingSection
{
    double frequency; // Hz
    double gainDb;
    double q;
};

constexpr std::array<PeakingSection, AmpStage::numSections - 2> peakingSections{{
    {78.4135, 7.36884, 0.500003},
    {185.214, -2.71518, 5.07863},
    {233.353, 2.19044, 1.21095},
    {519.718, -1.94536, 1.11225},
    {654.783, 0.759302, 0.885968},
    {824.943, -4.81007, 6.0},
    {1927.15, 4.93698, 3.70268},
    {3065.87, 3.95453, 3.30158},
    {4301.39, 12.0, 1.93685},
    {6392.08, 6.83904, 5.99999},
    {9641.34, 12.0, 3.84503},
    {13000.0, -12.0, 0.584953},
}};

inline float moveTowards(float value, float target, float step) noexcept
{
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}
} // namespace

void AmpStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    const auto capacity = (size_t)std::max((int)spec.maximumBlockSize, Dsp::minimumWorkSamples);
    compressedLeft.assign(capacity, 0.0f);
    sampleRate = spec.sampleRate;

    attack = (float)std::exp(-1.0 / (attackSeconds * sampleRate));
    release = (float)std::exp(-1.0 / (releaseSeconds * sampleRate));
    rampStep = (float)(1.0 / (rampSeconds * sampleRate));

    compressedRight.assign(capacity, 0.0f);

    sectionFrequencies[0] = Dsp::capDesignFrequency(highpassFrequency, sampleRate);
    sections[0] = Dsp::Cookbook::highpass(sectionFrequencies[0], highpassQ, sampleRate);
    sectionFrequencies[1] = Dsp::capDesignFrequency(lowpassFrequency, sampleRate);
    sections[1] = Dsp::Cookbook::lowpass(sectionFrequencies[1], lowpassQ, sampleRate);

    for (size_t i = 0; i < peakingSections.size(); ++i)
    {
        const auto& design = peakingSections[i];
        sectionFrequencies[i + 2] = Dsp::capDesignFrequency(design.frequency, sampleRate);
        sections[i + 2] =
            Dsp::Cookbook::peaking(sectionFrequencies[i + 2], design.gainDb, design.q, sampleRate);
    }

    clearSectionStates();
    reduction = 0.0f;
    lastReduction = -1.0f;
    running = false;
}

void AmpStage::clearSectionStates() noexcept
{
    for (auto& channel : sectionStates)
        for (auto& state : channel)
            state.clear();
}

float AmpStage::gainReduction(float level) noexcept
{
    if (level <= kneeStartLevel)
        return 0.0f;

    const float overDb = 20.0f * std::log10(level + 1e-9f) - thresholdDb;
    if (overDb >= halfKneeDb)
        return reductionSlope * overDb;
    if (overDb > -halfKneeDb)
        return (overDb + halfKneeDb) * (overDb + halfKneeDb) * reductionSlope / kneeWidthDb;
    return 0.0f;
}

void AmpStage::process(float* left, float* right, int numSamples, bool on, bool firstBlock) noexcept
{
    const float target = on ? 1.0f : 0.0f;
    if (firstBlock)
        ramp = target;

    if (target <= 0.0f && ramp <= 0.0f)
    {
        // Off and faded out: the signal passes untouched and nothing advances.
        running = false;
        return;
    }

    if (!running)
    {
        // Every start begins from a clean equaliser and an idle compressor.
        clearSectionStates();
        reduction = 0.0f;
        lastReduction = -1.0f;
        running = true;
    }

    const int count = std::min(numSamples, (int)compressedLeft.size());
    const float startRamp = ramp;

    // Saturation and the stereo-linked compressor, which needs both channels at once.
    for (int i = 0; i < count; ++i)
    {
        const float saturatedLeft = std::tanh(saturationDrive * left[i]) / saturationDrive;
        const float saturatedRight = std::tanh(saturationDrive * right[i]) / saturationDrive;
        const float level = std::max(std::abs(saturatedLeft), std::abs(saturatedRight));
        const float targetReduction = gainReduction(level);

        const float k = targetReduction > reduction ? attack : release;
        reduction = k * reduction + (1.0f - k) * targetReduction;

        if (reduction != lastReduction)
        {
            lastReduction = reduction;
            makeup = Dsp::decibelsToGain(makeupDb - reduction);
        }

        compressedLeft[(size_t)i] = saturatedLeft * makeup;
        compressedRight[(size_t)i] = saturatedRight * makeup;
    }

    // The equaliser in double precision, both channels side by side, then the switch crossfade.
    auto& statesLeft = sectionStates[0];
    auto& statesRight = sectionStates[1];
    float position = startRamp;

    for (int i = 0; i < count; ++i)
    {
        double vLeft = (double)compressedLeft[(size_t)i];
        double vRight = (double)compressedRight[(size_t)i];

        for (int s = 0; s < numSections; ++s)
        {
            const auto& c = sections[(size_t)s];
            vLeft = statesLeft[(size_t)s].process(c, vLeft);
            vRight = statesRight[(size_t)s].process(c, vRight);
        }

        position = moveTowards(position, target, rampStep);
        if (position >= 1.0f)
        {
            // Fully on: the processed sample itself. The fade form below would cancel it away
            // when the input is many orders of magnitude above it (x + (v - x) rounds to 0).
            left[i] = (float)vLeft;
            right[i] = (float)vRight;
        }
        else
        {
            left[i] = left[i] + position * ((float)vLeft - left[i]);
            right[i] = right[i] + position * ((float)vRight - right[i]);
        }
    }

    ramp = position;
}
