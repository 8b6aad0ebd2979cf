/*
 * Both methods have empty bodies, so the samples stay unchanged.
 */
#include "ToneFilter.h"

void ToneFilter::prepare (const juce::dsp::ProcessSpec&) {}

void ToneFilter::applyTone (float*, float*, int, float) noexcept {}
