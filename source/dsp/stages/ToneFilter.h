// Tone: a lowpass that closes below the middle setting and a highpass that opens above it.
#pragma once

#include "dsp/common/TptFilters.h"
#include <juce_dsp/juce_dsp.h>

class ToneFilter
{
public:
    ToneFilter();

    void prepare(const juce::dsp::ProcessSpec& spec);

    // In place on both channels with the tone setting t (0..100).
    void applyTone(float* left, float* right, int numSamples, float tone) noexcept;

    // Corner frequencies (Hz) for a tone setting at the prepared sample rate.
    float lowpassCutoffFor(float tone) const noexcept;
    static float highpassCutoffFor(float tone) noexcept;

    float getLowpassCutoff() const noexcept { return toneLowpass.getCutoffFrequency(); }
    float getHighpassCutoff() const noexcept { return toneHighpass.getCutoffFrequency(); }

private:
    double sampleRate = 44100.0;
    Dsp::StateVariableTpt toneLowpass, toneHighpass;
};
