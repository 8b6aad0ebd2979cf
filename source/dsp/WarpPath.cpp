/*
 * All four methods have empty bodies: no state is kept, no sample altered.
 */
#include "WarpPath.h"

void WarpPath::prepare (const juce::dsp::ProcessSpec&, const std::array<float, 4>&) {}

void WarpPath::reset() noexcept {}

void WarpPath::updateDriveSettings (float) noexcept {}

void WarpPath::process (float*, float*, int, float, float, float) noexcept {}
