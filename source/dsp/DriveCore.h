// The drive core: the selected pedal network run at its own rate with its input conditioning,
// clips, gate, gated fuzz, post filter and level table, or the Warp path for sound 0.
#pragma once

#include <juce_dsp/juce_dsp.h>

class DriveCore
{
public:
    // Prepares the Warp path, the rates, the channel models and post filters, and the Warp gate.
    // `spec.maximumBlockSize` is the prepared block size (at least 1).
    void prepare (const juce::dsp::ProcessSpec& spec);

    // In place on both channels. driveNorm 0..1, drive -10..50, model 0..5 (0 = Warp),
    // wah and gate 0..1.
    void process (float* left, float* right, int numSamples, float driveNorm, float drive, int model, float wah,
                  float gate) noexcept;
};
