// Tone: a lowpass that closes below the middle setting and a highpass that opens above it.
#pragma once

#include <juce_dsp/juce_dsp.h>

class ToneFilter
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);

    // In place on both channels with the tone setting t (0..100).
    void applyTone (float* left, float* right, int numSamples, float tone) noexcept;
};
