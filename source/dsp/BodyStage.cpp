/*
 * Leaves the main channels unchanged; processing only moves the caller's gain ramp forward by the
 * block length.
 */
#include "BodyStage.h"

void BodyStage::prepare (const juce::dsp::ProcessSpec&) {}

void BodyStage::process (const float*, const float*, float*, float*, int numSamples,
                         juce::SmoothedValue<float>& gain, float) noexcept
{
    gain.skip (numSamples);
}
