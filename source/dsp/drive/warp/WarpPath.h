// "Warp", the sound without a network: a drive-dependent polynomial pre-shaper, the Grain chain
// (drive gain, arctangent clipper, trim, lowpass), a fixed trim, a noise expander and its own gate
// with the gated fuzz.
#pragma once

#include "dsp/drive/Gate.h"
#include "dsp/drive/warp/Grain.h"

#include <juce_dsp/juce_dsp.h>

class WarpPath
{
public:
    // Prepares the Grain chain, its trims and expander, and the Warp gate.
    void prepare(const juce::dsp::ProcessSpec& spec);

    // Snaps the chain gains to their targets, clears the lowpass and the expander.
    void reset() noexcept;

    // The drive-dependent settings; the drive core calls this at every call, whatever the sound.
    void updateDriveSettings(float drive) noexcept;

    // The Warp sound over one block or sub-block of any length, in place.
    void process(float* left, float* right, int numSamples, float driveNorm, float drive,
                 float gate) noexcept;

    // Read-only views for tests and diagnostics.
    const Grain<float>& getGrain() const noexcept { return grain; }
    float getGateAmount() const noexcept { return gateAmount; } // the gliding Gate value
    const Gate& getGate() const noexcept { return gateStage; }

private:
    Grain<float> grain;

    // The Warp gate, with its own glide of the Gate value.
    Gate gateStage;
    float gateAmount = -1.0f; // -1: not yet set, the first call takes the Gate value as it is
    float gateGlide = 0.0f;   // share of the way to the Gate value per gate step
    int gateClock = 0;        // samples since the last gate step
};
