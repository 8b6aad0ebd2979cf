// "Warp", the sound without a network: a drive-dependent polynomial pre-shaper, the Grain chain
// (drive gain, arctangent clipper, trim, lowpass), a fixed trim, a noise expander and its own gate
// with the gated fuzz.
#pragma once

#include "dsp/common/TptFilters.h"
#include "dsp/drive/warp/Grain.h"

#include <array>

#include <juce_dsp/juce_dsp.h>

class WarpPath
{
public:
    // Longest piece a call is cut into: the length of the per-sample gate store.
    static constexpr int maximumGateSamples = 8192;

    // Prepares the Grain chain, its trims and expander, and the Warp gate (which uses the same four
    // detector coefficients as the drive core: 1 ms, 40 ms, 2 ms and 12 ms one-poles).
    void prepare(const juce::dsp::ProcessSpec& spec, const std::array<float, 4>& gateCoefficients);

    // Snaps the chain gains to their targets, clears the lowpass and the expander.
    void reset() noexcept;

    // The drive-dependent settings; the drive core calls this at every call, whatever the sound.
    void updateDriveSettings(float drive) noexcept;

    // The Warp sound over one block or sub-block of any length, in place.
    void process(float* left, float* right, int numSamples, float driveNorm, float drive,
                 float gate) noexcept;

    // Read-only views for tests and diagnostics.
    const Grain<float>& getGrain() const noexcept { return grain; }
    bool isGateActive() const noexcept { return gateActive; }
    float getGateAmount() const noexcept { return gateAmount; }
    float getGateGain(int channel) const noexcept { return gateGain[(size_t)channel]; }
    float getGateCompensationDb() const noexcept { return gateCompensationDb; }
    float getFuzzOutputGain() const noexcept { return fuzzOutputGain; }

    // Level compensation (dB) of the gated fuzz for a normalised drive and a gate power above 0.
    static float gateCompensation(float driveNorm, float power) noexcept;

private:
    void updateGateSettings() noexcept;
    void runGateDetector(float* const* channels, int numChannels, int numSamples) noexcept;
    void applyGateOutput(float* const* channels, int numChannels, int numSamples) noexcept;

    Grain<float> grain;

    // The Warp gate: detector per channel, per-sample gains of the current piece, and the gated
    // fuzz filters (two channels each).
    double gateSampleRate = 44100.0;
    std::array<float, 4> gateCoefficients{};
    std::array<float, 2> gateEnvelope{0.0f, 0.0f}, gateGain{1.0f, 1.0f};
    float gateAmount = -1.0f; // -1: not yet set, the first call takes the Gate value as it is
    float gateGlide = 0.0f;   // share of the way to the Gate value per gate step
    int gateClock = 0;        // samples since the last gate step
    float gateDrive = 0.0f, gateOpenAmount = 0.0f, gatePower = 0.0f;
    bool gateActive = false;
    float gateLow = 0.0f, gateHigh = 1.0f, deadZone = 0.0f;
    float gateCompensationDb = 0.0f, fuzzOutputGain = 1.0f;
    std::array<std::array<float, maximumGateSamples>, 2> gateGains{};
    Dsp::FirstOrderTpt fuzzHighpass, fuzzLowpass;
    Dsp::StateVariableTpt fuzzFilter;
};
