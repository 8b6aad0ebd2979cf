#include "dsp/stages/ToneFilter.h"

#include <cmath>

namespace
{
constexpr float lowpassOpen = 20000.0f;          // Hz, at tone 50 and above
constexpr float lowpassClosedRatio = 0.0075f;    // 150 Hz at tone 0
constexpr double lowpassMaximumRatio = 0.49;     // of the sample rate
constexpr float highpassOpen = 30.0f;            // Hz, at tone 50 and below
constexpr float highpassRangeRatio = 66.666664f; // 2 kHz at tone 100
constexpr float middle = 50.0f;
const float butterworthResonance = 1.0f / std::sqrt(2.0f);

float lowpassAmount(float tone) noexcept
{
    return juce::jlimit(0.0f, 1.0f, (middle - tone) / middle);
}
float highpassAmount(float tone) noexcept
{
    return juce::jlimit(0.0f, 1.0f, (tone - middle) / middle);
}
} // namespace

ToneFilter::ToneFilter()
{
    toneLowpass.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
    toneHighpass.setType(juce::dsp::StateVariableTPTFilterType::highpass);
}

void ToneFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    toneLowpass.prepare(spec);
    toneHighpass.prepare(spec);
    toneLowpass.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
    toneHighpass.setType(juce::dsp::StateVariableTPTFilterType::highpass);
    toneLowpass.setResonance(butterworthResonance);
    toneHighpass.setResonance(butterworthResonance);
}

float ToneFilter::lowpassCutoffFor(float tone) const noexcept
{
    return std::min((float)(lowpassMaximumRatio * sampleRate),
                    lowpassOpen * std::pow(lowpassClosedRatio, lowpassAmount(tone)));
}

float ToneFilter::highpassCutoffFor(float tone) noexcept
{
    return highpassOpen * std::pow(highpassRangeRatio, highpassAmount(tone));
}

void ToneFilter::applyTone(float* left, float* right, int numSamples, float tone) noexcept
{
    const float lowpassCutoff = lowpassCutoffFor(tone);
    const float highpassCutoff = highpassCutoffFor(tone);
    if (lowpassCutoff != toneLowpass.getCutoffFrequency())
        toneLowpass.setCutoffFrequency(lowpassCutoff);
    if (highpassCutoff != toneHighpass.getCutoffFrequency())
        toneHighpass.setCutoffFrequency(highpassCutoff);

    // At tone 50 and above the lowpass is out of the signal path but keeps following the input,
    // so that turning the tone down later starts from a settled filter.
    // Both channels in one loop: each filter step waits on the previous one, so two independent
    // channels side by side keep the processor twice as busy as one after the other.
    const bool lowpassInPath = lowpassAmount(tone) > 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float lowpassedLeft = toneLowpass.processSample(0, left[i]);
        const float lowpassedRight = toneLowpass.processSample(1, right[i]);
        left[i] = toneHighpass.processSample(0, lowpassInPath ? lowpassedLeft : left[i]);
        right[i] = toneHighpass.processSample(1, lowpassInPath ? lowpassedRight : right[i]);
    }
}
