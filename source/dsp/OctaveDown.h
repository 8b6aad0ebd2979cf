// Octave-down voice: a bank of complex resonators with half-phase tracking, fed from the clean
// signal and added to both channels.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class OctaveDown
{
public:
    void prepare (double sampleRate);

    // Reads the clean signal, advances `amount` (the Down setting, 0..100) one step per sample and
    // adds the sub-octave to both main channels.
    void process (const float* cleanLeft, const float* cleanRight, float* left, float* right, int numSamples,
                  juce::SmoothedValue<float>& amount) noexcept;
};
