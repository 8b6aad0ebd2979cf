#include "OctaveDown.h"

void OctaveDown::prepare (double) {}

void OctaveDown::process (const float*, const float*, float*, float*, int numSamples,
                          juce::SmoothedValue<float>& amount) noexcept
{
    amount.skip (numSamples);
}
