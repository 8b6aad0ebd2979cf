// Octave-up voice: a phase vocoder that moves every analysis bin to twice its frequency and
// adds the resynthesised mono signal to both channels.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class OctaveUp
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // Advances `amount` (the Up setting, 0..100) one step per sample and adds to both channels.
    void process (float* left, float* right, int numSamples, juce::SmoothedValue<float>& amount) noexcept;
};
