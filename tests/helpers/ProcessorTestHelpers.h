// Shared helpers of the processor-level tests: setting parameters by plain value and making
// test signals.
#pragma once

#include "processor/QuillmarkProcessor.h"

#include <cmath>

namespace TestHelpers
{
// The host-facing call takes a normalised value, so the plain one goes through the parameter's own
// range first. The id must exist, since the looked-up pointer is used unchecked.
inline void setParameter(QuillmarkProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameterState.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

// Reads the atomic that holds the value in plain units, so it compares directly with what
// setParameter was given, up to the range's rounding.
inline float plainValue(QuillmarkProcessor& processor, const char* id)
{
    return processor.parameterState.getRawParameterValue(id)->load();
}

// A two-channel buffer holding slightly different sines (so that stereo paths are exercised).
inline juce::AudioBuffer<float> sineBuffer(int numChannels, int numSamples, double sampleRate,
                                           double frequency, float amplitude = 0.5f, int startSample = 0)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    // Each channel runs 1% of the base frequency above the last: at 440 Hz, channel 1 gets 444.4
    // Hz. Passing startSample = 512 continues a preceding 512-sample block without a phase jump.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(channel, i,
                             amplitude *
                                 (float)std::sin(juce::MathConstants<double>::twoPi * frequency *
                                                 (1.0 + 0.01 * channel) * (startSample + i) / sampleRate));
    return buffer;
}

// Overwrites the buffer with the output, so copy the input first if a test compares the two.
inline void process(QuillmarkProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
}

// Compares bits, not values: 0.0f and -0.0f differ, while NaNs with equal bits match.
inline bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Must come first, because the loop below indexes b by a's dimensions.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                        sizeof(float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace TestHelpers
