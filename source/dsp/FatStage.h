// Fat: a modulated-delay stereo widener on the high-passed mono sum and a per-channel
// even-harmonic enhancer.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class FatStage
{
public:
    void prepare (double sampleRate);

    // `fatTarget` is this block's Fat setting (0..100); `fatSmoother` is advanced one step per
    // sample by the enhancer.
    void process (float* left, float* right, int numSamples, float fatTarget,
                  juce::SmoothedValue<float>& fatSmoother) noexcept;
};
