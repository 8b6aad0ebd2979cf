/*
 * Leaves the audio unchanged, yet advances the caller's smoother by numSamples.
 */
#include "FatStage.h"

void FatStage::prepare (double) {}

void FatStage::process (float*, float*, int numSamples, float, juce::SmoothedValue<float>& fatSmoother) noexcept
{
    fatSmoother.skip (numSamples);
}
