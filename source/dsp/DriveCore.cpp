/*
 * Passes both channels through unchanged, whatever the model, drive or gate.
 */
#include "DriveCore.h"

void DriveCore::prepare (const juce::dsp::ProcessSpec&) {}

void DriveCore::process (float*, float*, int, float, float, int, float, float) noexcept {}
