#include "OctaveUp.h"

void OctaveUp::prepare (double) {}

void OctaveUp::reset() noexcept {}

void OctaveUp::process (float*, float*, int numSamples, juce::SmoothedValue<float>& amount) noexcept
{
    amount.skip (numSamples);
}
