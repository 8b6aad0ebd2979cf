// "Warp", the sound without a network: a drive-dependent polynomial pre-shaper, the Grain chain
// (drive gain, arctangent clipper, trim, lowpass), a fixed trim, a noise expander and its own gate
// with the gated fuzz.
#pragma once

#include <array>
#include <juce_dsp/juce_dsp.h>

class WarpPath
{
public:
    // Prepares the Grain chain, its trims and expander, and the Warp gate (which uses the same four
    // detector coefficients as the drive core: 1 ms, 40 ms, 2 ms and 12 ms one-poles).
    void prepare (const juce::dsp::ProcessSpec& spec, const std::array<float, 4>& gateCoefficients);

    // Snaps the chain gains to their targets, clears the lowpass and the expander.
    void reset() noexcept;

    // The drive-dependent settings; the drive core calls this at every call, whatever the sound.
    void updateDriveSettings (float drive) noexcept;

    // The Warp sound over one block or sub-block, in place.
    void process (float* left, float* right, int numSamples, float driveNorm, float drive, float gate) noexcept;
};
